#include "run/windows/messages.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/win32_messages.h"

void printWindowsError(const char* message, win32::ErrorCode code) {
    char* text = nullptr;
    unsigned long count = win32::formatSystemMessage(code, &text);
    if (count == 0 || text == nullptr) {
        // No text for the code (none in US English, say): the line keeps its form.
        static char unknown[] = "Unknown error";
        text = unknown;
    }
    while (count > 0 && (text[count - 1] == '\r' || text[count - 1] == '\n')) {
        text[--count] = 0;
    }
    // DWORD codes such as HRESULTs read as negative, as Windows' 32-bit long prints them.
    long signedCode = static_cast<int32_t>(static_cast<uint32_t>(code));
    fprintf(stderr, "%s ([Error %ld] %s)\n", message, signedCode, text);
}

void failExpandSpec(const WideChar* spec) {
    win32::printWithWideText("Error, couldn't runtime expand spec '%ls'.\n", spec);
    exit(2);
}

void failOpenForWriting(const WideChar* targetPath) {
    win32::printWithWideText("Error, failed to open '%ls' for writing.\n", targetPath);
    exit(2);
}

void failUnpack(win32::ErrorCode code) {
    printWindowsError("Error, couldn't unpack file to target path.", code);
    exit(2);
}
