#pragma once

// Process-wide state of a Linux run. The scalars are shared with the signal
// handler, so every access really reads or writes memory (volatile, no wider
// than an int where the handler writes them). The run directory's path,
// name, descriptors and identity are written once, with the handled signals
// held back, before runDirectoryInUse is set; the handler reads them only
// after that.

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include "attached/format.h"
#include "naming/naming_linux.h"

extern char runDirectory[kPathCapacity];
extern char execTarget[kTargetPathCapacity];

/// The entry's process id from fork until it is reaped, 0 otherwise; no
/// signal is ever sent to 0.
extern volatile pid_t childPid;
/// Set from fork until no child of the launcher is left: the entry and every
/// descendant that it left to the launcher (a child subreaper) have ended.
extern volatile int applicationRunning;
/// A pidfd of the entry, which a wait can poll to learn of its end at once;
/// -1 where the kernel has none (before Linux 5.3).
extern int entryProcessDescriptor;
/// The end of the grace period of an interrupted application: 5 s after the
/// first interrupt that was forwarded, however many follow. Written once,
/// then graceStarted is set.
extern timespec graceDeadline;
extern volatile int graceStarted;
/// The wait status of a child that the clean-up reaped itself.
extern volatile int savedChildStatus;
extern volatile int haveSavedChildStatus;
/// Set once the run directory exists; from then on every clean-up removes it.
extern volatile int runDirectoryInUse;

/// The run directory as the launcher made it: a descriptor of it, one of the
/// directory that holds it, its name there, and what identifies it (device
/// and inode, the mount it lies on). Its removal works from these alone and
/// never resolves its path again.
struct RunDirectoryHandle {
    int descriptor;
    int parent;
    char name[kPathCapacity];
    uint64_t device;
    uint64_t inode;
    uint64_t mount;
};
extern RunDirectoryHandle runDirectoryHandle;
/// Set once the run directory is gone, so that later clean-ups have nothing to do.
extern volatile int runDirectoryRemoved;
