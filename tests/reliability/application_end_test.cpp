// The application ending while the launcher's signal handler runs: its status
// is the one the launcher exits with, however and whenever it ended.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <fstream>
#include <string>

#include "reliability_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr PayloadShape kPayload{4, 64u << 10};

/// Returns once the application has said it is ready and the launcher waits for it.
void waitUntilSupervising(LauncherProcess& launcher) {
    EXPECT_THAT(launcher.readLine(), StartsWith("ready "));
    waitUntilInSystemCall(launcher.pid(), {SYS_wait4, SYS_waitid});
}

char processState(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    size_t commandEnd = text.rfind(')');
    return commandEnd == std::string::npos || commandEnd + 2 >= text.size() ? '?'
                                                                            : text[commandEnd + 2];
}

struct ReactionCase {
    const char* name;
    std::vector<std::string> steps;  // the probe's
    int status;
};

void PrintTo(const ReactionCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ReactionToTheInterruptTest : public LauncherTest,
                                   public ::testing::WithParamInterface<ReactionCase> {};

// The clean-up reaps the application itself; the wait that the signal
// interrupted then finds it gone and takes the status the clean-up kept.
TEST_P(ReactionToTheInterruptTest, EndsTheLauncherWithTheApplicationsStatus) {
    LauncherProcess launcher(probeRun(GetParam().steps));
    waitUntilSupervising(launcher);
    ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), GetParam().status) << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Reactions, ReactionToTheInterruptTest,
    ::testing::Values(ReactionCase{"DiesOfIt", {"ready", "sleep-forever"}, 128 + SIGINT},
                      ReactionCase{"CrashesOnIt",
                                   {"block-interrupts", "ready", "await-signal", "raise", "11"},
                                   128 + SIGSEGV}),
    [](const auto& instance) { return instance.param.name; });

// The application has ended but is not reaped when the signal comes: the
// handler's first poll reaps it, and its status stands, not a kill's.
TEST_F(ReliabilityTest, ApplicationEndedBeforeTheHandlerKeepsItsStatus) {
    fs::path release = scratch() / "release";
    LauncherProcess launcher(
        runOf(payloadLauncher(kPayload), {"hold-until", release.string(), "7"}));
    std::string started = launcher.readLine();
    ASSERT_THAT(started, StartsWith("started "));
    pid_t application = std::stoi(started.substr(8));

    launcher.stop();  // it cannot reap the application now
    std::ofstream(release).flush();
    while (processState(application) != 'Z') {
        usleep(1'000);
    }
    ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
    ASSERT_EQ(kill(launcher.pid(), SIGCONT), 0);

    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 7) << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A second, different signal interrupts the first one's grace period; the
// application takes that clean-up's interrupt as well and ends within it.
TEST_F(ReliabilityTest, ApplicationEndingInANestedCleanUpKeepsItsStatus) {
    LauncherProcess launcher(
        probeRun({"block-interrupts", "ready", "await-signal", "await-signal", "exit", "7"}));
    waitUntilSupervising(launcher);
    std::string forwarded = "signal 2 user " + std::to_string(launcher.pid());

    ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
    EXPECT_EQ(launcher.readLine(), forwarded);
    waitUntilInGracePeriod(launcher.pid());  // in the first clean-up's grace period
    ASSERT_EQ(kill(launcher.pid(), SIGQUIT), 0);
    EXPECT_EQ(launcher.readLine(), forwarded);

    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 7) << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
