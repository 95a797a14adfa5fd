#include "seams/guarded_run.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

jmp_buf* returnPoint = nullptr;
char endingLine[16384];  // room for a line that quotes a 4095-character path
char lineBeforeExit[1024];

// The launcher's error lines all start so; a path or spec quoted in one is
// shown as it is and may itself hold a line break.
bool isClearErrorLine(const char* line) {
    return strncmp(line, "Error, ", 7) == 0;
}

// Set by the test that proves findings reach the disk: every guarded run then
// fails as a broken check would, where the walks keep their model active.
bool failurePlanted() {
    static const bool planted = getenv("ONEFILE_FUZZ_PLANTED_FAILURE") != nullptr;
    return planted;
}

}  // namespace

GuardedOutcome runGuarded(void (*body)(void* context), void* context) {
    const bool planted = failurePlanted();  // read outside the run, from the real environment
    jmp_buf point;
    endingLine[0] = 0;
    lineBeforeExit[0] = 0;
    if (setjmp(point) != 0) {
        returnPoint = nullptr;
        return {true, endingLine};
    }
    returnPoint = &point;
    fuzzCheck(!planted, "a failure planted by a test");
    body(context);
    returnPoint = nullptr;
    return {false, {}};
}

bool insideGuardedRun() {
    return returnPoint != nullptr;
}

void endGuardedRun(const char* line, int status) {
    snprintf(endingLine, sizeof endingLine, "%s", line);
    size_t length = strlen(endingLine);
    if (length > 0 && endingLine[length - 1] == '\n') {
        endingLine[length - 1] = 0;  // the line end that the launcher writes after it
    }
    if (returnPoint == nullptr || status != 2 || !isClearErrorLine(endingLine)) {
        fprintf(stderr, "fuzz: launcher code ended with status %d and \"%s\"\n", status,
                endingLine);
        abort();
    }
    longjmp(*returnPoint, 1);
}

void notePendingLine(const char* line) {
    snprintf(lineBeforeExit, sizeof lineBeforeExit, "%s", line);
}

const char* pendingLine() {
    return lineBeforeExit;
}

void fuzzCheck(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz: check failed: %s\n", what);
        abort();
    }
}
