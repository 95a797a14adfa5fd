// The child runs in the launcher's memory (CLONE_VM) on a stack of its own
// until it has called exec or _exit, with the launcher suspended meanwhile
// (CLONE_VFORK). So it uses only system calls and stack buffers, writes no
// variable of the launcher's but errno (which the launcher does not read
// after a clone that worked), and never runs one of the launcher's signal
// handlers: its own actions (not shared: no CLONE_SIGHAND) are reset first.

#include "run/linux/application_start.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "run/linux/exec_failure.h"
#include "run/linux/run_state.h"
#include "run/linux/signal_handling.h"

namespace {

constexpr int kExecAttempts = 10;
constexpr useconds_t kExecRetryPause = 100'000;
// Enough for the failure report's line buffer and the C library's calls.
constexpr size_t kChildStackSize = 64 * 1024;

alignas(16) char childStack[kChildStackSize];

struct StartRequest {
    char** argv;
    const sigset_t* previousMask;
    pid_t launcher;
};

/// In the child: becomes the packaged application, or reports why not.
/// The sanitizer build leaves it uninstrumented: its stack is none that the
/// address sanitizer knows of.
__attribute__((no_sanitize_address)) int execApplication(void* argument) {
    const auto& request = *static_cast<const StartRequest*>(argument);
    // The application does not outlive a launcher that is killed outright:
    // nothing would end it or remove its files. SIGKILL, since an
    // application that handles SIGTERM might run on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != request.launcher) {
        _exit(2);  // the launcher died before the request took hold
    }
    // A signal before the exec now has its default effect on the child, as
    // it would have on the application a moment later.
    prepareSignalsForApplication();
    sigprocmask(SIG_SETMASK, request.previousMask, nullptr);
    // An executable that another process still holds open for writing is
    // busy for a moment (ETXTBSY); anything else will not change by waiting.
    for (int attempt = 0; attempt < kExecAttempts; ++attempt) {
        execv(execTarget, request.argv);
        if (errno != ETXTBSY) {
            break;
        }
        usleep(kExecRetryPause);
    }
    reportFailedExec(execTarget, errno, runDirectoryHandle.descriptor);
    _exit(2);  // the launcher's stdio buffers are not the child's to flush
}

}  // namespace

pid_t startApplication(char** argv, const sigset_t& previousMask) {
    StartRequest request{argv, &previousMask, getpid()};
    return clone(execApplication, childStack + sizeof childStack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                 &request);
}
