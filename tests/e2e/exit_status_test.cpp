#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e_fixture.h"

namespace {

using ::testing::IsEmpty;

struct ExitCase {
    const char* name;
    std::vector<std::string> steps;
    int expectedStatus;
};

void PrintTo(const ExitCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ExitStatusTest : public LauncherTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatusTest, IsTheApplicationsMappedStatus) {
    Outcome outcome = LauncherProcess(probeRun(GetParam().steps)).finish();
    EXPECT_EQ(outcome.exitCode(), GetParam().expectedStatus) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatusTest,
    ::testing::Values(ExitCase{"Zero", {"exit", "0"}, 0}, ExitCase{"Three", {"exit", "3"}, 3},
                      ExitCase{"Max", {"exit", "255"}, 255},
                      ExitCase{"KilledBySigterm", {"raise", std::to_string(SIGTERM)}, 143},
                      ExitCase{"KilledBySigkill", {"raise", std::to_string(SIGKILL)}, 137},
                      ExitCase{"KilledBySigsegv", {"raise", std::to_string(SIGSEGV)}, 139}),
    [](const auto& instance) { return instance.param.name; });

// With SIGCHLD ignored the system reaps the child itself, so the launcher's
// wait only learns that the child is gone, never its status.
// A launcher started with SIGCHLD ignored still learns the application's
// status; the application inherits SIGCHLD as the launcher found it.
TEST_F(LauncherTest, InheritedIgnoredChildSignalKeepsTheStatus) {
    LaunchOptions options = probeRun({"ignored-signals", "exit", "3"});
    options.ignoreChildSignal = true;
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 3) << outcome.errors;
    EXPECT_EQ(outcome.output, "ignored SIGCHLD\n");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
