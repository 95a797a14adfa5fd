/*
 * Sends each fatal ending through exitAfterFailure, which runs the one registered clean-up before
 * exit.
 */
#include "run/fatal_stop.h"

#include <stdio.h>
#include <stdlib.h>

namespace {
void (*failureCleanup)();
}  // namespace

void setFailureCleanup(void (*cleanup)()) {
    // Replaces the earlier clean-up, if any; they do not add up.
    failureCleanup = cleanup;
}

void exitAfterFailure(int status) {
    if (failureCleanup != nullptr) {
        failureCleanup();
    }
    exit(status);
}

void fatalStop(const char* what) {
    fprintf(stderr, "Error, %s does not fit its buffer.\n", what);
    exitAfterFailure(2);
}

void fatalStopWithMessage(const char* message) {
    fprintf(stderr, "%s\n", message);
    exitAfterFailure(2);
}
