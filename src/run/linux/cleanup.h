#pragma once

#include <signal.h>

/// Ends the run's application and removes the run directory. With
/// forwardInterrupt the application's processes get SIGINT (and SIGCONT) and
/// the grace period starts, unless it runs already; once it has started, the
/// clean-up waits until the application has ended or the period is over,
/// when what is left of it is killed. The run directory goes once it is in
/// use and no process of the application is left. Runs in the run sequence
/// and inside the signal handler; never ends the process.
void cleanupRun(bool forwardInterrupt);

/// The handler of the signals that end a run (signal_handling.h). A signal
/// that the kernel generated (a terminal's Ctrl-C) reached the application's
/// process group already: it is neither forwarded nor followed by a grace
/// period while the application runs.
void onTerminationSignal(int signalNumber, siginfo_t* info, void* context);
