// Everything in this file runs inside the signal handler as well as in the
// run sequence, where the interrupted code may hold the heap or stdio locks.
// So it uses only async-signal-safe system calls (kill, waitpid, nanosleep,
// write, and those of the removal in run_directory.cpp) and stack buffers:
// no heap, no stdio.

#include "run/linux/cleanup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <errno.h>
#include <string.h>
#include <time.h>

#include "run/linux/error_text.h"
#include "run/linux/run_directory.h"
#include "run/linux/run_state.h"

namespace {

constexpr long kPollIntervalNanoseconds = 200'000'000;
constexpr time_t kGracePeriodSeconds = 5;
constexpr int kKernelGeneratedCode = SI_KERNEL;

enum class ChildPoll { Running, Ended };

void writeText(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

/// One WNOHANG wait for the recorded child. A reap is recorded in the order
/// status, flag, pid, so that a nested clean-up or the run sequence's wait
/// never sees a reaped child without its status.
ChildPoll pollChild() {
    for (;;) {
        pid_t child = childPid;
        if (child == 0) {
            return ChildPoll::Ended;  // a nested clean-up reaped it meanwhile
        }
        int status = 0;
        pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child) {
            savedChildStatus = status;
            haveSavedChildStatus = 1;
            childPid = 0;
            return ChildPoll::Ended;
        }
        if (result == 0) {
            return ChildPoll::Running;
        }
        if (errno == EINTR) {
            continue;  // repeats the same poll; no time is counted
        }
        if (errno == ECHILD) {
            childPid = 0;  // gone: no signal may reach its reused id
            return ChildPoll::Ended;
        }
        writeText("waitpid: ");
        writeText(errorText(errno));
        writeText("\n");
        kill(child, SIGKILL);
        return ChildPoll::Ended;
    }
}

/// Gives a running child the grace period, counted in requested sleeps so that
/// a signal cannot stretch it, then kills it.
void shutDownChild(bool forwardInterrupt) {
    pid_t child = childPid;
    if (forwardInterrupt && child != 0) {
        kill(child, SIGINT);
    }
    if (pollChild() == ChildPoll::Ended) {
        return;
    }
    timespec elapsed{0, 0};
    const timespec interval{0, kPollIntervalNanoseconds};
    while (elapsed.tv_sec < kGracePeriodSeconds) {
        if (pollChild() == ChildPoll::Ended) {
            return;
        }
        nanosleep(&interval, nullptr);  // cut short by a signal, it still counts in full
        elapsed.tv_nsec += kPollIntervalNanoseconds;
        if (elapsed.tv_nsec >= 1'000'000'000) {
            elapsed.tv_sec += 1;
            elapsed.tv_nsec -= 1'000'000'000;
        }
    }
    child = childPid;
    if (child != 0) {
        kill(child, SIGKILL);  // the run sequence's wait reaps it
    }
}

}  // namespace

void cleanupRun(bool forwardInterrupt) {
    if (childPid != 0) {
        shutDownChild(forwardInterrupt);
    }
    if (runDirectoryInUse) {
        removeRunDirectory();
    }
}

void onTerminationSignal(int, siginfo_t* info, void*) {
    // The interrupted code may be about to read errno after a failed call.
    int interruptedErrno = errno;
    cleanupRun(info->si_code != kKernelGeneratedCode);
    errno = interruptedErrno;
}
