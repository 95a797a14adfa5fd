/*
 * Reads the process id, clocks and digit class from Windows and the C runtime, keeping no state.
 */
#include "platform/win32_identity.h"

#include <wctype.h>
#include <windows.h>

namespace win32 {

unsigned long currentProcessId() {
    return GetCurrentProcessId();
}

uint64_t systemTimeAsFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Widened before the shift: high 1 and low 5 give 4294967301.
    return static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

int64_t performanceCounter() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

uint64_t tickCount() {
    return GetTickCount64();
}

bool isDigitCharacter(WideChar c) {
    return iswctype(c, _DIGIT) != 0;
}

}  // namespace win32
