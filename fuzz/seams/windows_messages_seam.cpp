// Fuzz-only definitions of the Windows build's fatal messages
// (run/windows/messages.h). Wide texts are not needed in the line: the
// outcome only has to show which error ended the run.

#include <cstdio>

#include "run/windows/messages.h"
#include "seams/guarded_run.h"

void printWindowsError(const char*, win32::ErrorCode) {}

void failExpandSpec(const WideChar*) {
    endGuardedRun("Error, couldn't runtime expand spec.", 2);
}

void failOpenForWriting(const WideChar*) {
    endGuardedRun("Error, failed to open a target path for writing.", 2);
}

void failUnpack(win32::ErrorCode code) {
    char line[128];
    snprintf(line, sizeof line, "Error, couldn't unpack file to target path. ([Error %lu])", code);
    endGuardedRun(line, 2);
}
