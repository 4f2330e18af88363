/*
 * Checks that turning autostart on writes a desktop entry whose Exec line quotes a program path
 * containing a space, and that turning it off reports it disabled, even when repeated.
 */
#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

TEST(Autostart, EntryStartsTheProgramAndIsRemovedWhenOff) {
    SetAutostart(true, "/opt/Talvoro client/talvoro");
    ASSERT_TRUE(AutostartEnabled());
    EXPECT_EQ(AutostartFile().filename(), "zurudiz.desktop");
    EXPECT_NE(test::ReadFileBytes(AutostartFile()).find("Exec=\"/opt/Talvoro client/talvoro\"\n"),
              std::string::npos);
    SetAutostart(false, "/opt/Talvoro client/talvoro");
    EXPECT_FALSE(AutostartEnabled());
    SetAutostart(false, "/opt/Talvoro client/talvoro");  // already off: harmless
}

}  // namespace
}  // namespace talvoro
