#pragma once

#include <sys/wait.h>

/// The launcher's exit status for a child's wait status: 128 + the signal
/// number when a signal ended it, its exit status otherwise.
inline int exitStatusFromWaitStatus(int status) {
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
