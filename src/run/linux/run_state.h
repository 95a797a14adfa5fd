#pragma once

// Process-wide state of a Linux run. The scalars are shared with the signal
// handler, so every access really reads or writes memory (volatile, no wider
// than an int). The run directory path is written once, before the handler is
// installed.

#include <sys/types.h>

#include "attached/format.h"
#include "naming/naming_linux.h"

extern char runDirectory[kPathCapacity];
extern char execTarget[kTargetPathCapacity];

/// The child's process id from fork until it is reaped, 0 otherwise; no signal
/// is ever sent to 0.
extern volatile pid_t childPid;
/// The wait status of a child that the clean-up reaped itself.
extern volatile int savedChildStatus;
extern volatile int haveSavedChildStatus;
/// Set once the header is accepted; from then on every clean-up removes the run directory.
extern volatile int runDirectoryInUse;
