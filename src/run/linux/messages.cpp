#include "run/linux/messages.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void printErrnoMessage(const char* text, int error) {
    fprintf(stderr, "%s: %s\n", text, strerror(error));
}

void failOpenForWriting(const char* targetPath) {
    fprintf(stderr, "Error, failed to open '%s' for writing.\n", targetPath);
    exit(2);
}

void failUnpack() {
    printErrnoMessage("Error, couldn't unpack file to target path.", errno);
    exit(2);
}
