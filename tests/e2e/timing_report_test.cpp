#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

constexpr const char* kReportLine =
    "prepare_us=[0-9]+ unpack_us=[0-9]+ start_us=[0-9]+ remove_us=[0-9]+";

std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Benchmarks ask the launcher for its split; every run appends one line, and
// the run itself is the same as without the request.
TEST_F(LauncherTest, TimingReportIsAppendedOncePerRunWhenAskedFor) {
    fs::path report = scratch() / "timing.txt";
    for (int run = 0; run < 2; ++run) {
        LaunchOptions options = probeRun({"exit", "3"});
        options.environment.push_back("TALVEX_ONEFILE_TIMING=" + report.string());
        Outcome outcome = LauncherProcess(options).finish();
        EXPECT_EQ(outcome.exitCode(), 3) << outcome.errors;
    }
    EXPECT_THAT(linesOf(report), ElementsAre(MatchesRegex(kReportLine), MatchesRegex(kReportLine)));
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A report that cannot be written changes nothing: no message, same status.
TEST_F(LauncherTest, UnwritableTimingReportIsIgnored) {
    LaunchOptions options = probeRun({"exit", "4"});
    options.environment.push_back("TALVEX_ONEFILE_TIMING=" +
                                  (scratch() / "missing" / "timing.txt").string());
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 4);
    EXPECT_THAT(outcome.errors, IsEmpty());
    EXPECT_FALSE(fs::exists(scratch() / "missing"));
}

}  // namespace
