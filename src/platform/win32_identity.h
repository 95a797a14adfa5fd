#pragma once

// What the run identity values read of the system: the process id, the
// clock, the performance counter and the C runtime's wide digit class.

#include <stdint.h>

#include "platform/wide_char.h"

namespace win32 {

/// GetCurrentProcessId.
unsigned long currentProcessId();

/// GetSystemTimeAsFileTime as one count of 100-nanosecond intervals since
/// 1601-01-01 UTC.
uint64_t systemTimeAsFileTime();

/// QueryPerformanceCounter; its result is not examined (it cannot fail on
/// any system the launcher supports).
int64_t performanceCounter();

/// GetTickCount64: milliseconds since the system started, for time budgets.
uint64_t tickCount();

/// iswctype(c, _DIGIT): the runtime's wide digit class, which holds the
/// digits of other scripts too.
bool isDigitCharacter(WideChar c);

}  // namespace win32
