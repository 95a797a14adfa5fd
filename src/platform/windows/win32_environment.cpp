/*
 * Passes reads and writes of environment variables straight to Win32, so a read straight after a
 * write sees the new value.
 */
#include "platform/win32_environment.h"

#include <windows.h>

namespace win32 {

unsigned long getEnvironmentVariable(const WideChar* name, WideChar* buffer,
                                     unsigned long capacity) {
    return GetEnvironmentVariableW(name, buffer, capacity);
}

bool setEnvironmentVariable(const WideChar* name, const WideChar* value) {
    return SetEnvironmentVariableW(name, value) != 0;
}

}  // namespace win32
