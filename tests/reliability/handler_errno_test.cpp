// The signal handler can interrupt the run sequence between a failing call
// and its reading of errno: the unpacking's report of a short write, the
// exec's retry on ETXTBSY in the child, the report of a failed fork. The
// clean-up's own calls must leave errno as they found it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/linux/cleanup.h"
#include "run/linux/run_state.h"

namespace {

/// The id of a child that has already been reaped: a wait for it fails.
pid_t reapedChild() {
    pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

struct HandlerCase {
    const char* name;
    bool runDirectoryInUse;
    bool childAlreadyReaped;
};

void PrintTo(const HandlerCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class TerminationHandlerTest : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(TerminationHandlerTest, LeavesErrnoAsItFoundIt) {
    // A directory that is gone already: the removal's open fails.
    std::strcpy(runDirectory, "/nonexistent/onefile_1_000000_AAAAAAAAAAA");
    runDirectoryInUse = GetParam().runDirectoryInUse ? 1 : 0;
    childPid = GetParam().childAlreadyReaped ? reapedChild() : 0;
    applicationRunning = childPid != 0 ? 1 : 0;
    siginfo_t info{};
    info.si_code = SI_USER;  // from another process: the whole clean-up runs

    errno = ENOSPC;
    onTerminationSignal(SIGTERM, &info, nullptr);
    EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
    EXPECT_EQ(childPid, 0);
    EXPECT_EQ(applicationRunning, 0);
}

INSTANTIATE_TEST_SUITE_P(States, TerminationHandlerTest,
                         ::testing::Values(HandlerCase{"RunDirectoryGone", true, false},
                                           HandlerCase{"ChildAlreadyReaped", false, true}),
                         [](const auto& instance) { return instance.param.name; });

}  // namespace
