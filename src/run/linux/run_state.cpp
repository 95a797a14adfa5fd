#include "run/linux/run_state.h"

char runDirectory[kPathCapacity];
char execTarget[kTargetPathCapacity];
volatile pid_t childPid;
volatile int savedChildStatus;
volatile int haveSavedChildStatus;
volatile int runDirectoryInUse;
