#pragma once

// The child role process as the parent role holds it. Its handle is shared by
// the primary thread, which waits for the child, and any thread that runs
// cleanupRun (a console event runs it on a thread of the system's). Whoever
// takes the recorded handle alone waits, terminates and releases it; a
// reference count keeps the handle open until the last user is done with it,
// so no thread ever waits on or reads a closed (and maybe reused) handle.
// Beside it, the job that holds the child and whatever the child starts: the
// run ends only when the last of those processes has.

#include "platform/win32_process.h"

/// Records process for cleanupRun with two references: the record's and the
/// caller's, which the caller drops with releaseChildProcess.
void recordChildProcess(win32::ProcessHandle process);

/// Takes the recorded child for the calling thread alone: null when none is
/// recorded or another thread took it first. The caller releases it.
win32::ProcessHandle takeChildProcess();

/// Drops one reference; the last one closes the handle.
void releaseChildProcess(win32::ProcessHandle process);

/// True while a started child is recorded and no thread has taken it.
bool childIsRunning();

/// Waits for the child that the caller recorded to end and returns its 32-bit
/// exit code unchanged, or 1 when the code cannot be read; drops the
/// caller's reference and, unless a clean-up took it, the record's. A child
/// that cleanupRun had to terminate ends with exit code 1 as well.
int waitForChild(win32::ProcessHandle process);

/// Records the job that the child and everything it starts run in, for the
/// end of the run; null when the launcher could make none.
void recordApplicationJob(win32::JobHandle job);

/// Waits until no process of the recorded job is left, for at most
/// milliseconds (win32::kInfinite: for as long as that takes): true when none
/// is left, or no job is recorded.
bool waitForApplicationJob(unsigned long milliseconds);

/// Ends every process still in the recorded job with exitCode.
void endApplicationJob(unsigned int exitCode);
