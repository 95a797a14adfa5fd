#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <chrono>
#include <string>

#include "e2e_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

// The application prints "ready" once its signal set-up is done; the launcher
// has recorded the child once it blocks in its wait. Only then does a signal
// to the launcher test the shutdown of a running child.
void waitUntilSupervising(LauncherProcess& launcher) {
    EXPECT_THAT(launcher.readLine(), StartsWith("ready "));
    waitUntilInSystemCall(launcher.pid(), {SYS_wait4, SYS_waitid});
}

class SignalFromAnotherProcessTest : public LauncherTest,
                                     public ::testing::WithParamInterface<int> {};

// Whichever signal the launcher gets, the application gets SIGINT from it and
// is reaped with its own status once it ends within the grace period.
TEST_P(SignalFromAnotherProcessTest, ReachesTheApplicationAsInterrupt) {
    LauncherProcess launcher(probeRun({"block-interrupts", "ready", "await-signal", "exit", "42"}));
    waitUntilSupervising(launcher);

    ASSERT_EQ(kill(launcher.pid(), GetParam()), 0);
    EXPECT_EQ(launcher.readLine(), "signal 2 user " + std::to_string(launcher.pid()));
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 42) << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFromAnotherProcessTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGQUIT), [](const auto& instance) {
                             return std::string(sigabbrev_np(instance.param));
                         });

// Ctrl-C reaches the whole foreground process group from the kernel, so the
// launcher must not add a SIGINT of its own. The launcher is held stopped
// until the application has taken the terminal's SIGINT: a second one can
// then not merge with the first while pending, and shows up blocked.
TEST_F(LauncherTest, TerminalInterruptIsNotForwardedAgain) {
    LaunchOptions options = probeRun(
        {"block-interrupts", "ready", "await-signal", "read-line", "count-pending", "exit", "0"});
    options.inTerminal = true;
    LauncherProcess launcher(options);
    waitUntilSupervising(launcher);

    launcher.stop();
    launcher.type(std::string(1, launcher.interruptCharacter()));
    EXPECT_EQ(launcher.readLine(), "signal 2 kernel 0");
    ASSERT_EQ(kill(launcher.pid(), SIGCONT), 0);
    waitUntilInSystemCall(launcher.pid(), {SYS_wait4});  // waiting on, past any forwarding
    launcher.type("done\n");

    EXPECT_EQ(launcher.readLine(), "pending-sigint 0");
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.output;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// Tests that wait out the grace period; CTest starts them first, so that they
// run alongside the rest.
class GracePeriodTest : public LauncherTest {};

TEST_F(GracePeriodTest, ApplicationIgnoringInterruptIsKilled) {
    LauncherProcess launcher(probeRun({"ignore-interrupt", "ready", "sleep-forever"}));
    waitUntilSupervising(launcher);

    auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 137) << outcome.errors;
    EXPECT_GE(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(4900));
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
