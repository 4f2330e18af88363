#pragma once

// The main frequency of each call sound talvoro-sounds makes, in Hz; tests listen for them.
namespace talvoro::sounds {

inline constexpr double kRingFrequency = 880;
inline constexpr double kRingbackFrequency = 440;
inline constexpr double kBusyFrequency = 620;

}  // namespace talvoro::sounds
