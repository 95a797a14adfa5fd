#pragma once

// The process environment of the Windows build: the run identity values and
// the role detection hand their texts on through it.

#include "platform/wide_char.h"

namespace win32 {

/// GetEnvironmentVariableW(name, buffer, capacity). The value's length without
/// its terminator; 0 when the variable is unset or empty; when the value does
/// not fit, the capacity it needs (terminator included), with nothing usable
/// in buffer.
unsigned long getEnvironmentVariable(const WideChar* name, WideChar* buffer,
                                     unsigned long capacity);

/// SetEnvironmentVariableW; a null value removes the variable. False when the
/// call fails; the launcher never depends on it.
bool setEnvironmentVariable(const WideChar* name, const WideChar* value);

}  // namespace win32
