/*
 * Gives the launcher its signal behavior from one table, kHandledSignals, which installing,
 * blocking and resetting all walk, so a signal added there is covered in each step. The handler
 * for passed-on signals reaches the application through childPid. installSignalHandlers has to run
 * before prepareSignalsForApplication, because it saves the SIGCHLD action that the child later
 * puts back.
 */
#include "run/linux/signal_handling.h"

#include <errno.h>
#include <stddef.h>

#include "run/linux/cleanup.h"
#include "run/linux/run_state.h"

namespace {

enum class SignalRole { EndsTheRun, PassedOn };

struct HandledSignal {
    int number;
    SignalRole role;
};

constexpr HandledSignal kHandledSignals[] = {
    {SIGINT, SignalRole::EndsTheRun},  {SIGQUIT, SignalRole::EndsTheRun},
    {SIGTERM, SignalRole::EndsTheRun}, {SIGHUP, SignalRole::EndsTheRun},
    {SIGALRM, SignalRole::EndsTheRun}, {SIGUSR1, SignalRole::PassedOn},
    {SIGUSR2, SignalRole::PassedOn},
};

struct sigaction inheritedChildSignal;

// childPid is read once, so the test and the kill see the same value; with 0, kill would signal
// the launcher's whole process group. errno is put back because the interrupted code may be about
// to read it.
void onPassedOnSignal(int signalNumber, siginfo_t*, void*) {
    const int interruptedErrno = errno;
    const pid_t entry = childPid;
    if (entry != 0) {
        kill(entry, signalNumber);
    }
    errno = interruptedErrno;
}

}  // namespace

void installSignalHandlers() {
    for (const HandledSignal& handled : kHandledSignals) {
        struct sigaction inherited {};
        sigaction(handled.number, nullptr, &inherited);
        if (inherited.sa_handler == SIG_IGN) {
            continue;  // as a background job's SIGINT: the application inherits it ignored
        }
        struct sigaction action {};
        action.sa_sigaction =
            handled.role == SignalRole::EndsTheRun ? onTerminationSignal : onPassedOnSignal;
        action.sa_flags = SA_SIGINFO;  // no SA_RESTART: the wait must see EINTR
        sigemptyset(&action.sa_mask);
        sigaction(handled.number, &action, nullptr);
    }
    // Were SIGCHLD left ignored, the kernel would discard the child's exit status and a wait would
    // fail with ECHILD.
    struct sigaction childDefault {};
    childDefault.sa_handler = SIG_DFL;
    sigemptyset(&childDefault.sa_mask);
    sigaction(SIGCHLD, &childDefault, &inheritedChildSignal);
}

void holdHandledSignals(sigset_t& previous) {
    sigset_t signals;
    sigemptyset(&signals);
    for (const HandledSignal& handled : kHandledSignals) {
        sigaddset(&signals, handled.number);
    }
    sigprocmask(SIG_BLOCK, &signals, &previous);
}

void prepareSignalsForApplication() {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (const HandledSignal& handled : kHandledSignals) {
        struct sigaction current {};
        sigaction(handled.number, nullptr, &current);
        // An ignored signal stays ignored across exec, so leaving it alone is enough to hand it
        // on.
        if (current.sa_handler != SIG_IGN) {
            sigaction(handled.number, &defaultAction, nullptr);
        }
    }
    sigaction(SIGCHLD, &inheritedChildSignal, nullptr);
}
