// Fuzz-only definitions of the Windows build's fatal messages
// (run/windows/messages.h): the same lines, with wide texts shown in ASCII.

#include "seams/windows_messages_seam.h"

#include <cstdio>

#include "run/windows/messages.h"
#include "seams/guarded_run.h"

namespace {

std::u16string failedOpenPath;

// Static, since these end by longjmp: no object here may need destroying.
char lineBuffer[8192];
char textBuffer[4096];

/// text in ASCII, each other unit as '?'; cut to the buffer.
const char* shown(const WideChar* text) {
    size_t length = 0;
    for (; text[length] != 0 && length + 1 < sizeof textBuffer; ++length) {
        WideChar c = text[length];
        textBuffer[length] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    textBuffer[length] = 0;
    return textBuffer;
}

}  // namespace

const std::u16string& lastFailedOpenPath() {
    return failedOpenPath;
}

void forgetLastFailedOpenPath() {
    failedOpenPath.clear();
}

void printWindowsError(const char*, win32::ErrorCode) {}

void failExpandSpec(const WideChar* spec) {
    snprintf(lineBuffer, sizeof lineBuffer, "Error, couldn't runtime expand spec '%s'.",
             shown(spec));
    endGuardedRun(lineBuffer, 2);
}

void failOpenForWriting(const WideChar* targetPath) {
    failedOpenPath = targetPath;
    snprintf(lineBuffer, sizeof lineBuffer, "Error, failed to open '%s' for writing.",
             shown(targetPath));
    endGuardedRun(lineBuffer, 2);
}

void failUnsafeEntryName(const WideChar* name) {
    snprintf(lineBuffer, sizeof lineBuffer,
             "Error, attached data holds a name that is not a path below the run directory: '%s'.",
             shown(name));
    endGuardedRun(lineBuffer, 2);
}

void failUnpack(win32::ErrorCode code) {
    char line[128];
    snprintf(line, sizeof line, "Error, couldn't unpack file to target path. ([Error %lu])", code);
    endGuardedRun(line, 2);
}
