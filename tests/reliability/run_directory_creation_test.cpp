// The run directory is made exclusively: a name that is taken, by a directory
// or a link that someone planted, is never used; the run identity is drawn
// afresh instead. The removal takes only what the launcher made.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "naming/naming_linux.h"
#include "run/linux/run_directory.h"
#include "run/linux/run_state.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSpec = "{TEMP}/run_{RANDOM}";
constexpr const char* kPlantedRandom = "AAAAAAAAAAA";

// The run state is global to the process, so each test starts by resetting it and expanding the
// spec into runDirectory again.
class RunDirectoryCreationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both variables must be set before expandSpec, which takes the temporary directory and
        // the random text from them.
        setenv("TMPDIR", scratch_.path().c_str(), 1);
        setenv("TALVEX_ONEFILE_RANDOM", kPlantedRandom, 1);
        runDirectoryHandle = {-1, -1, {}, 0, 0, 0};
        runDirectoryInUse = 0;
        runDirectoryRemoved = 0;
        ASSERT_TRUE(expandSpec(runDirectory, kSpec, kPathCapacity));
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("TALVEX_ONEFILE_RANDOM");
    }

    // The path that kSpec expands to while both variables are set as in SetUp.
    fs::path planted() const { return scratch_.path() / ("run_" + std::string(kPlantedRandom)); }

    ScratchDirectory scratch_;
};

TEST_F(RunDirectoryCreationTest, TakenNamesAreSkippedAndLeftAlone) {
    const fs::path outside = scratch_.path() / "outside";
    fs::create_directory(outside);
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "link" : "directory");
        // The round before left runDirectory at the name it made, so each round goes back to the
        // taken one.
        setenv("TALVEX_ONEFILE_RANDOM", kPlantedRandom, 1);
        runDirectoryRemoved = 0;
        ASSERT_TRUE(expandSpec(runDirectory, kSpec, kPathCapacity));
        // Without this match the planted entry would be in nobody's way, and the checks below
        // would pass without a collision.
        ASSERT_EQ(fs::path(runDirectory), planted());
        if (asLink) {
            fs::create_directory_symlink(outside, planted());
        } else {
            fs::create_directory(planted());
            std::ofstream(planted() / "canary") << "keep\n";
        }

        makeRunDirectory(kSpec);
        runDirectoryInUse = 1;  // as the run sequence marks it
        // Read only after the call, which replaces the taken name in runDirectory with the one it
        // made.
        const fs::path made = runDirectory;
        EXPECT_NE(made, planted());
        // symlink_status does not follow links, so a link to a directory would fail here.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(made)));
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);

        removeRunDirectory();
        // Not following links matters here too: a dangling link left under this name would still
        // count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
        EXPECT_TRUE(asLink ? fs::is_symlink(planted()) : fs::exists(planted() / "canary"));
        // Stays empty only if nothing was written through the planted link.
        EXPECT_TRUE(fs::is_empty(outside));
        // Frees the name for the next round; for a link, remove_all takes the link itself and
        // leaves its target.
        fs::remove_all(planted());
    }
}

TEST_F(RunDirectoryCreationTest, MissingDirectoriesAboveAreMade) {
    // Two levels are missing, so making only the direct parent would not be enough.
    setenv("TMPDIR", (scratch_.path() / "not" / "yet").c_str(), 1);
    // No name is planted in this test, so the random text need not be fixed.
    unsetenv("TALVEX_ONEFILE_RANDOM");
    ASSERT_TRUE(expandSpec(runDirectory, kSpec, kPathCapacity));
    makeRunDirectory(kSpec);
    runDirectoryInUse = 1;
    EXPECT_TRUE(fs::is_directory(runDirectory));
    removeRunDirectory();
    EXPECT_FALSE(fs::exists(runDirectory));
    EXPECT_TRUE(fs::is_directory(scratch_.path() / "not" / "yet"));  // the user's, it stays
}

}  // namespace
