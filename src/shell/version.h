#pragma once

namespace talvoro {

// The version shown in window titles, and the release number the update check compares.
inline constexpr const char* kVersionText = "2.0.0";
inline constexpr const char* kReleaseNumber = "2012070200";

}  // namespace talvoro
