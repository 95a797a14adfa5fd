/*
 * Starts many launches of one launcher file and collects the run directory each application
 * reports, then creates a single release file that lets them all end. The launches share the
 * launcher, the release file and the temporary directory, so mixed-up directories or statuses
 * would show.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "reliability_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

constexpr int kLaunches = 100;
constexpr PayloadShape kPayload{40, 1u << 20};

// All applications are held until every one has started, so that the 100
// run directories exist at the same time; each then ends with a status of
// its own.
TEST_F(ReliabilityTest, HundredLaunchesAtOnceKeepApart) {
    const fs::path& launcher = payloadLauncher(kPayload);
    fs::path release = scratch() / "release";
    // Gives 10 to 109: distinct, and below the 128 from which deaths by signal are counted.
    auto statusOf = [](int index) { return 10 + index; };

    std::vector<std::unique_ptr<LauncherProcess>> launches;
    for (int index = 0; index < kLaunches; ++index) {
        launches.push_back(std::make_unique<LauncherProcess>(
            runOf(launcher, {"hold-until", release.string(), std::to_string(statusOf(index))})));
    }
    std::set<fs::path> runDirectories;
    for (auto& launch : launches) {
        std::string started = launch->readLine();
        ASSERT_THAT(started,
                    MatchesRegex("started [0-9]+ intact .*/" + kRunDirectoryPattern + "/app"));
        // The path starts at the first slash of the line; its parent is the run directory. The set
        // merges equal paths, so a shared directory lowers the count.
        runDirectories.insert(fs::path(started.substr(started.find('/'))).parent_path());
    }
    EXPECT_THAT(runDirectories, SizeIs(kLaunches));
    EXPECT_THAT(leftInTemporaryDirectory(), SizeIs(kLaunches));

    std::ofstream(release).flush();
    for (int index = 0; index < kLaunches; ++index) {
        Outcome outcome = launches[static_cast<size_t>(index)]->finish();
        EXPECT_EQ(outcome.exitCode(), statusOf(index)) << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
    }
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
