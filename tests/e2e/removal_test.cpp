#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

// The removal takes links away as links: what they point to stays.
TEST_F(LauncherTest, SymbolicLinksInTheRunDirectoryAreRemovedNotFollowed) {
    fs::path outside = scratch() / "outside";
    fs::create_directories(outside / "nested");
    std::ofstream(outside / "nested" / "precious") << "keep me\n";

    Outcome outcome =
        LauncherProcess(probeRun({"symlink", outside.string(), "escape", "symlink",
                                  (scratch() / "nowhere").string(), "dangling", "exit", "0"}))
            .finish();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
    EXPECT_TRUE(fs::exists(outside / "nested" / "precious"));
}

// An entry that cannot go stops the removal: the directory that holds it and
// every directory above it stay, and the application's status is kept.
TEST_F(LauncherTest, ReadOnlyDirectoryStopsTheRemoval) {
    LaunchOptions options = probeRun({"locked-dir", "keep/locked", "exit", "5"});
    options.withoutPermissionOverride = true;
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 5) << outcome.errors;

    std::vector<fs::path> left = leftInTemporaryDirectory();
    ASSERT_THAT(left, SizeIs(1));
    EXPECT_TRUE(fs::exists(left[0] / "keep" / "locked" / "inside"));
}

}  // namespace
