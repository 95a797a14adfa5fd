#include "platform/win32_messages.h"

#include <windows.h>

#include <stdio.h>

namespace win32 {

unsigned long formatSystemMessage(ErrorCode code, char** text) {
    constexpr DWORD kUnitedStatesEnglish = 0x0409;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the
    // address of the allocated text.
    return FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, kUnitedStatesEnglish, reinterpret_cast<LPSTR>(text), 0, nullptr);
}

void printWithWideText(const char* format, const WideChar* text) {
    fprintf(stderr, format, text);
}

}  // namespace win32
