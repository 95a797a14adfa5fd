#pragma once

#include <signal.h>

/// Ends a running child (optional SIGINT, up to 5 s of grace, then SIGKILL)
/// and removes the run directory once it is in use. Runs in the run sequence
/// and inside the signal handler; never ends the process.
void cleanupRun(bool forwardInterrupt);

/// Installed for SIGINT, SIGQUIT and SIGTERM with SA_SIGINFO. A signal that
/// the kernel generated (a terminal's Ctrl-C) reached the child's process
/// group already, so it is not forwarded a second time.
void onTerminationSignal(int signalNumber, siginfo_t* info, void* context);
