/*
 * Holds the run's shared state in static storage; everything starts as zero except the
 * descriptors, -1 because 0 is a valid one.
 */
#include "run/linux/run_state.h"

char runDirectory[kPathCapacity];
char execTarget[kTargetPathCapacity];
volatile pid_t childPid;
volatile int applicationRunning;
int entryProcessDescriptor = -1;
timespec graceDeadline;
volatile int graceStarted;
volatile int savedChildStatus;
volatile int haveSavedChildStatus;
volatile int runDirectoryInUse;
RunDirectoryHandle runDirectoryHandle{-1, -1, {}, 0, 0, 0};
volatile int runDirectoryRemoved;
