// Everything in this file runs inside the signal handler as well as in the
// run sequence, where the interrupted code may hold the heap or stdio locks.
// So it uses only async-signal-safe system calls (kill, waitpid, poll,
// nanosleep, clock_gettime, and those of application_processes.cpp and of
// the removal in run_directory.cpp) and stack buffers: no heap, no stdio.

#include "run/linux/cleanup.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "run/linux/application_processes.h"
#include "run/linux/run_directory.h"
#include "run/linux/run_state.h"

namespace {

constexpr time_t kGracePeriodSeconds = 5;
// How long what was killed after the grace period may take to end before the
// removal goes ahead anyway (a process stuck in the kernel does not end).
constexpr time_t kKilledEndSeconds = 1;
// Between two looks at descendants that nothing else announces.
constexpr long kDescendantPollNanoseconds = 5'000'000;
constexpr int kKernelGeneratedCode = SI_KERNEL;

timespec now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

timespec later(timespec time, time_t seconds) {
    time.tv_sec += seconds;
    return time;
}

bool isBefore(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

/// Milliseconds from now until deadline, rounded up; 0 once it has passed.
long millisecondsUntil(const timespec& deadline) {
    const timespec current = now();
    if (!isBefore(current, deadline)) {
        return 0;
    }
    const long long nanoseconds =
        (deadline.tv_sec - current.tv_sec) * 1'000'000'000LL + (deadline.tv_nsec - current.tv_nsec);
    return static_cast<long>((nanoseconds + 999'999) / 1'000'000);
}

/// Returns when a child may have ended, or at the deadline: at once when the
/// entry ends (its pidfd), otherwise after a short pause.
void awaitChildOrDeadline(const timespec& deadline) {
    const long remaining = millisecondsUntil(deadline);
    if (remaining == 0) {
        return;
    }
    if (entryProcessDescriptor != -1 && childPid != 0) {
        pollfd entry{entryProcessDescriptor, POLLIN, 0};
        poll(&entry, 1, static_cast<int>(remaining < 100 ? remaining : 100));
        return;
    }
    const long pause = remaining * 1'000'000L < kDescendantPollNanoseconds
                           ? remaining * 1'000'000L
                           : kDescendantPollNanoseconds;
    const timespec interval{0, pause};
    nanosleep(&interval, nullptr);
}

/// Waits until no process of the application is left or the deadline has
/// passed; true when none is left.
bool waitForApplicationUntil(const timespec& deadline) {
    for (;;) {
        reapEndedChildren();
        if (!applicationRunning) {
            return true;
        }
        if (!isBefore(now(), deadline)) {
            return false;
        }
        awaitChildOrDeadline(deadline);
    }
}

/// The grace period starts with the first interrupt that is forwarded; later
/// ones do not move its end, so no signal can stretch it.
void startGracePeriod() {
    if (!graceStarted) {
        graceDeadline = later(now(), kGracePeriodSeconds);
        graceStarted = 1;
    }
}

/// Gives the application the rest of the grace period, then kills what is
/// left of it and waits a little for that to end.
void shutDownApplication() {
    if (waitForApplicationUntil(graceDeadline)) {
        return;
    }
    signalApplication(SIGKILL);
    waitForApplicationUntil(later(now(), kKilledEndSeconds));
}

}  // namespace

void cleanupRun(bool forwardInterrupt) {
    if (applicationRunning) {
        if (forwardInterrupt) {
            startGracePeriod();
            signalApplication(SIGINT, SIGCONT);  // a stopped process could not act on it
        }
        if (graceStarted) {
            shutDownApplication();
        }
    }
    // Files are never taken away from under a process that still runs.
    if (runDirectoryInUse && !applicationRunning) {
        removeRunDirectory();
    }
}

void onTerminationSignal(int signalNumber, siginfo_t* info, void*) {
    // The interrupted code may be about to read errno after a failed call.
    const int interruptedErrno = errno;
    const bool fromTheKernel = info->si_code == kKernelGeneratedCode;
    if (fromTheKernel && applicationRunning) {
        // A terminal's signal reached the application's process group by
        // itself: an application that survives it by design (a shell, a REPL)
        // is left to go on, and the launcher with it. Only a hang-up is sent
        // to the session's leader alone: where that is the launcher (started
        // as a terminal's program), the application gets it from here.
        if (signalNumber == SIGHUP && getsid(0) == getpid()) {
            signalApplication(SIGHUP, SIGCONT);
        }
    } else {
        cleanupRun(!fromTheKernel);
    }
    errno = interruptedErrno;
}
