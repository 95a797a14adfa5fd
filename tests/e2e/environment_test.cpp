/*
 * Checks what a launcher hands to its application: the argument vector, the TALVEX_ variables and
 * the place of the run directory. Each test takes options from probeRun, changes the part under
 * test and passes them to reportOf, which runs the launcher to its end and parses what the probe
 * printed. Expected paths are made canonical, since the temporary directory may lie behind a
 * symbolic link.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Optional;

class EnvironmentTest : public LauncherTest {
  protected:
    /// Runs the probe's report step; the launcher must end with status 0.
    ProbeReport reportOf(const LaunchOptions& options, pid_t* launcherPid = nullptr) {
        LauncherProcess launcher(options);
        if (launcherPid != nullptr) {
            *launcherPid = launcher.pid();
        }
        Outcome outcome = launcher.finish();
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a failed run the caller still gets a report, perhaps an empty one.
        EXPECT_EQ(outcome.exitCode(), 0) << outcome.errors;
        EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
        return ProbeReport::parse(outcome.output);
    }

    std::string launcherPath() { return fs::canonical(probeLauncher()).string(); }
};

TEST_F(EnvironmentTest, ArgumentsReachTheApplicationBehindItsOwnAbsolutePath) {
    LaunchOptions options = probeRun({"report", "", "two words", "", "--flag=x"});
    options.workingDirectory = probeLauncher().parent_path();
    options.program = "./probe-launcher";
    // runOf has put the absolute path here; it must change along with the program for the launcher
    // to see the relative name as its argv[0].
    options.arguments[0] = options.program;

    ProbeReport report = reportOf(options);
    EXPECT_THAT(report.arguments,
                ElementsAre(launcherPath(), "report", "", "two words", "", "--flag=x"));
    EXPECT_THAT(report.variable("TALVEX_ORIGINAL_ARGV0"),
                Optional(std::string("./probe-launcher")));
    EXPECT_THAT(report.variable("TALVEX_ONEFILE_DIRECTORY"),
                Optional(fs::canonical(probeLauncher()).parent_path().string()));
}

TEST_F(EnvironmentTest, BareNameFoundThroughPathIsTheOriginalArgv0) {
    LaunchOptions options = probeRun({"report"});
    // The launcher's directory comes first in PATH, and the name has no slash, so only the search
    // through PATH can find it.
    options.environment.push_back("PATH=" + probeLauncher().parent_path().string() +
                                  ":/usr/bin:/bin");
    options.program = "probe-launcher";
    options.arguments[0] = options.program;

    ProbeReport report = reportOf(options);
    EXPECT_THAT(report.arguments, ElementsAre(launcherPath(), "report"));
    EXPECT_THAT(report.variable("TALVEX_ORIGINAL_ARGV0"), Optional(std::string("probe-launcher")));
}

// Values left by an outer run, or set on purpose, never name this run's directory.
TEST_F(EnvironmentTest, StaleIdentityValuesAreIgnored) {
    LaunchOptions options = probeRun({"report"});
    options.environment.insert(options.environment.end(),
                               {"TALVEX_ONEFILE_PARENT=1", "TALVEX_ONEFILE_START=1_2",
                                "TALVEX_ONEFILE_TIME_US=stale", "TALVEX_ONEFILE_RANDOM=stale!"});
    pid_t launcherPid = 0;
    ProbeReport report = reportOf(options, &launcherPid);

    std::string pid = std::to_string(launcherPid);
    std::string runDirectory = report.executable.parent_path().filename().string();
    EXPECT_EQ(report.executable.parent_path().parent_path(), fs::canonical(temporaryDirectory()));
    EXPECT_THAT(runDirectory, MatchesRegex("onefile_" + pid + "_[0-9]{6}_[-_A-Za-z0-9]{11}"));
    EXPECT_THAT(report.variable("TALVEX_ONEFILE_PARENT"), Optional(pid));
    // The other three stale values are replaced by this run's own, while this one must not reach
    // the application at all.
    EXPECT_EQ(report.variable("TALVEX_ONEFILE_START"), std::nullopt);
    // For the pid 42, "onefile_42_123456_abcdefghijk" leaves "123456_abcdefghijk". The two
    // variables are joined for the comparison because the random part may itself hold an
    // underscore, which makes splitting the name less simple.
    std::string timeAndRandom = runDirectory.substr(("onefile_" + pid + "_").size());
    EXPECT_EQ(report.variable("TALVEX_ONEFILE_TIME_US").value_or("") + "_" +
                  report.variable("TALVEX_ONEFILE_RANDOM").value_or(""),
              timeAndRandom);
}

// Linux since 5.18 turns an empty vector into one empty argument; either way
// the application gets the launcher's path and nothing else.
TEST_F(EnvironmentTest, EmptyArgumentVectorGivesTheOwnPathAsTheOnlyArgument) {
    LaunchOptions options = probeRun({});
    options.arguments.clear();

    ProbeReport report = reportOf(options);
    EXPECT_THAT(report.arguments, ElementsAre(launcherPath()));
    // The variable has to be set and empty; an unset one would not match Optional.
    EXPECT_THAT(report.variable("TALVEX_ORIGINAL_ARGV0"), Optional(std::string()));
}

}  // namespace
