#include "platform/win32_messages.h"

#include <windows.h>

#include <stdio.h>

namespace win32 {

namespace {

// A message line with a long path in it, and its UTF-8 form.
constexpr int kLineCapacity = 16384;
wchar_t wideLine[kLineCapacity];
char narrowLine[3 * kLineCapacity];

}  // namespace

unsigned long formatSystemMessage(ErrorCode code, char** text) {
    constexpr DWORD kUnitedStatesEnglish = 0x0409;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the
    // address of the allocated text.
    return FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, kUnitedStatesEnglish, reinterpret_cast<LPSTR>(text), 0, nullptr);
}

// The runtime's "%ls" converts through the C locale and drops a line whose
// text holds a character beyond it. The line is assembled here instead: a
// console gets it as UTF-16, a pipe or file as UTF-8.
void printWithWideText(const char* format, const WideChar* text) {
    int length = 0;
    auto put = [&](wchar_t c) {
        if (length < kLineCapacity - 1) {
            wideLine[length++] = c;
        }
    };
    for (const char* f = format; *f != 0; ++f) {
        if (f[0] == '%' && f[1] == 'l' && f[2] == 's') {
            for (const WideChar* t = text; *t != 0; ++t) {
                put(*t);
            }
            f += 2;
        } else {
            put(static_cast<wchar_t>(static_cast<unsigned char>(*f)));
        }
    }
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    fflush(stderr);
    if (GetConsoleMode(errors, &mode)) {
        WriteConsoleW(errors, wideLine, static_cast<DWORD>(length), &written, nullptr);
        return;
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wideLine, length, narrowLine,
                                    static_cast<int>(sizeof narrowLine), nullptr, nullptr);
    fwrite(narrowLine, 1, static_cast<size_t>(bytes), stderr);
    fflush(stderr);
}

}  // namespace win32
