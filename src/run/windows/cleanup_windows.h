#pragma once

// The end of a Windows run in the parent role: the child is given its grace
// period and ended, and the run directory is removed with retries. Runs on
// the primary thread and on the console control handler's thread, maybe at
// once; neither ever ends the process.

/// Ends a recorded child (up to 5000 ms to end by itself, then terminated with
/// exit code 1) and removes the run directory once it is in use: lets go of
/// the hold on it, then one removal of its tree (removeTree), then up to 20
/// more, each after a 100 ms pause, while the directory is still there.
/// Exactly one thread acts on the child; removals take turns.
void cleanupRun();

/// The parent role's failure clean-up (run/fatal_stop.h), on the primary
/// thread: lets go of a file that the walk was writing, which could not be
/// removed while open, then cleanupRun.
void cleanupAfterFailure();

/// The console control handler of the parent role: Ctrl+C, Ctrl+Break, close,
/// logoff and shutdown run cleanupRun and return FALSE, so that the next
/// handler (finally the system's, which ends the process) runs too; any other
/// type does nothing and returns FALSE. One exception: a console launcher
/// (childSharesConsoleEvents) whose child runs leaves Ctrl+C and Ctrl+Break
/// to the child, which got them from the same console and decides itself
/// whether to end; it returns TRUE and goes on waiting, as a shell does.
int onConsoleControl(unsigned long controlType);
