#include "run/fatal_stop.h"

#include <stdio.h>
#include <stdlib.h>

void fatalStop(const char* what) {
    fprintf(stderr, "Error, %s does not fit its buffer.\n", what);
    exit(2);
}

void fatalStopWithMessage(const char* message) {
    fprintf(stderr, "%s\n", message);
    exit(2);
}
