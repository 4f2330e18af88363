/*
 * Watches a sound card folder, and Changed() tells whether files there came or went since it was
 * last asked. Running() shows whether the watch could start at all.
 */
#include "sipstack/sound_card_watch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace sipstack {
namespace {

namespace fs = std::filesystem;
using talvoro::test::TempDir;
using talvoro::test::WriteFileBytes;

TEST(SoundCardWatchTest, CardFilesMadeOrRemovedAreChanges) {
    TempDir dir;
    const fs::path snd = dir.path() / "snd";
    fs::create_directory(snd);
    SoundCardWatch watch(snd.string());
    ASSERT_TRUE(watch.Running());
    EXPECT_FALSE(watch.Changed());
    WriteFileBytes(snd / "controlC0", "");
    EXPECT_TRUE(watch.Changed());
    // Changed() consumes what it reports, so a second ask without new activity is false.
    EXPECT_FALSE(watch.Changed()) << "one change reported twice";
    fs::remove(snd / "controlC0");
    EXPECT_TRUE(watch.Changed());
}

// A machine without sound hardware has no folder until the first card comes; the last card
// going may take the folder with it.
TEST(SoundCardWatchTest, FolderMadeWithTheFirstCardIsWatchedFromThen) {
    TempDir dir;
    const fs::path snd = dir.path() / "snd";
    // The folder does not exist yet, but its parent does, so the watch still runs.
    SoundCardWatch watch(snd.string());
    ASSERT_TRUE(watch.Running());
    EXPECT_FALSE(watch.Changed());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::create_directory(snd);
        WriteFileBytes(snd / "controlC0", "");
        EXPECT_TRUE(watch.Changed());
        WriteFileBytes(snd / "pcmC0D0p", "");
        EXPECT_TRUE(watch.Changed());
        // Removing the whole folder counts as a change, and the next round shows the recreated
        // folder is watched again.
        fs::remove_all(snd);
        EXPECT_TRUE(watch.Changed());
    }
}

TEST(SoundCardWatchTest, NothingToWatchIsNotRunning) {
    TempDir dir;
    // Neither the folder nor its parent exists, so the watch does not run, and Changed() stays
    // false.
    SoundCardWatch watch((dir.path() / "absent" / "snd").string());
    EXPECT_FALSE(watch.Running());
    EXPECT_FALSE(watch.Changed());
}

}  // namespace
}  // namespace sipstack
