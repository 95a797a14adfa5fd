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

void exitAfterFailure(int status) {
    endGuardedRun(pendingLine(), status);
}

void setFailureCleanup(void (*)()) {
    // Nothing is left to remove in the in-memory file system.
}

void printErrnoMessage(const char*, int) {
    // The walk goes on after these reports; under the fuzzer they are dropped.
}

void escapeControlCharacters(const char* text, char* out, size_t capacity) {
    // Names stay as they are, so that the oracle finds them in the line.
    snprintf(out, capacity, "%s", text);
}

void failOpenForWriting(const char* targetPath, int error) {
    char line[8192];
    snprintf(line, sizeof line, "Error, failed to open '%s' for writing: %s", targetPath,
             strerror(error));
    endGuardedRun(line, 2);
}

void failUnsafeEntryName(const char* name) {
    char line[8192];
    snprintf(line, sizeof line,
             "Error, attached data holds a name that is not a path below the run directory: '%s'.",
             name);
    endGuardedRun(line, 2);
}

void failUnpack(int error) {
    char line[256];
    snprintf(line, sizeof line, "Error, couldn't unpack file to target path.: %s", strerror(error));
    endGuardedRun(line, 2);
}
