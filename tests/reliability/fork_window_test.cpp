// A signal that the launcher takes as its fork returns, found by the storm.
// The test holds the launcher inside its fork (a ptrace fork or vfork event)
// while the application starts, queues SIGTERM there, and lets go: the signal must
// still reach the application, whose run directory is removed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "reliability_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::MatchesRegex;

constexpr PayloadShape kPayload{4, 64u << 10};

/// Waits for the next ptrace stop of tracee; passes on any signal it stopped
/// for, until it stops as it starts a child (a fork, or a clone that shares
/// its memory until the child's exec). False if it ends first.
bool continueUntilChildStarts(pid_t tracee) {
    for (;;) {
        int status = 0;
        if (waitpid(tracee, &status, __WALL) != tracee || !WIFSTOPPED(status)) {
            return false;
        }
        for (int event : {PTRACE_EVENT_FORK, PTRACE_EVENT_VFORK}) {
            if (status >> 8 == (SIGTRAP | (event << 8))) {
                return true;
            }
        }
        int passedOn = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, tracee, nullptr, passedOn);
    }
}

TEST_F(ReliabilityTest, SignalAsForkReturnsReachesTheApplication) {
    LauncherProcess launcher(runOf(payloadLauncher(kPayload), {"until-interrupt"}));
    if (ptrace(PTRACE_SEIZE, launcher.pid(), nullptr, PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK) !=
        0) {
        GTEST_SKIP() << "the launcher cannot be traced here: " << std::strerror(errno);
    }
    ASSERT_TRUE(continueUntilChildStarts(launcher.pid()));
    unsigned long message = 0;
    ptrace(PTRACE_GETEVENTMSG, launcher.pid(), nullptr, &message);
    auto child = static_cast<pid_t>(message);

    // The child starts traced and stopped; once let go it runs the
    // application, while the launcher still sits in its fork.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, __WALL), child);
    ASSERT_EQ(ptrace(PTRACE_DETACH, child, nullptr, 0), 0);
    ASSERT_THAT(launcher.readLine(), MatchesRegex("started [0-9]+ intact .*"));

    ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
    ASSERT_EQ(ptrace(PTRACE_DETACH, launcher.pid(), nullptr, 0), 0);

    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 128 + SIGINT) << outcome.output << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
