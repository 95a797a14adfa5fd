// Fuzz-only definitions of the fatal reporters of run/fatal_stop.h and
// run/linux/messages.h: the same line, then back to the guarded run.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/fatal_stop.h"
#include "run/linux/messages.h"
#include "seams/guarded_run.h"

void fatalStop(const char* what) {
    char line[256];
    snprintf(line, sizeof line, "Error, %s does not fit its buffer.", what);
    endGuardedRun(line, 2);
}

void fatalStopWithMessage(const char* message) {
    endGuardedRun(message, 2);
}

void printErrnoMessage(const char*, int) {
    // The walk goes on after these reports; under the fuzzer they are dropped.
}

void failOpenForWriting(const char* targetPath) {
    char line[8192];
    snprintf(line, sizeof line, "Error, failed to open '%s' for writing.", targetPath);
    endGuardedRun(line, 2);
}

void failUnpack() {
    char line[256];
    snprintf(line, sizeof line, "Error, couldn't unpack file to target path.: %s", strerror(errno));
    endGuardedRun(line, 2);
}
