#pragma once

// The fake's side of the Win32 calls behind the Windows naming: environment,
// identity sources, spec values, own path and path normalisation. Each call
// answers from scripted values, the way the real call reports, and can be
// made to fail. reset() (fake_win32.h) restores the defaults noted here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_spec_values.h"

namespace fake_win32 {

// Environment: an in-memory map, names matched ignoring ASCII case as on
// Windows; empty after reset.
void setEnvironment(std::u16string_view name, std::optional<std::u16string> value);
std::optional<std::u16string> environmentValue(std::u16string_view name);

struct EnvironmentWrite {
    std::string name;
    std::optional<std::string> value;  // none: the variable was removed
};
/// Every SetEnvironmentVariableW, in order, failed ones included.
const std::vector<EnvironmentWrite>& environmentWrites();
/// Every SetEnvironmentVariableW from now on fails and stores nothing.
void failEnvironmentWrites();

// Identity sources: process id 4242, a fixed system time and counter.
void setProcessId(unsigned long id);
void setSystemTime(uint64_t fileTime);
void setPerformanceCounter(int64_t counter);
/// GetTickCount64 starts at 0 and, after each call, moves on by step
/// milliseconds (0 after reset: time stands still).
void setTickStep(uint64_t step);
int performanceCounterReads();

// Spec values. GetTempPathW: C:\Users\tester\AppData\Local\Temp\ (profile
// and home: setHomeDirectory in fake_win32.h); CSIDL_LOCAL_APPDATA:
// C:\Users\tester\AppData\Local; element 0 of the argument vector:
// C:\Apps\launcher.exe.
void setTemporaryPath(std::u16string path);
void failTemporaryPath();
void setLocalAppData(std::u16string path);
void failFolder(win32::FolderId folder, win32::ResultCode result);
void setProgramArgument(std::optional<std::u16string> argument);

// Own path and normalisation. Only paths given a final path can be opened;
// GetShortPathNameW and GetFullPathNameW know only the paths given to them.
void setModuleFileName(std::u16string path);  // empty: the call fails
void setFinalPath(std::u16string path, std::u16string finalPath);
void removeFinalPathFunction();  // as on systems before Windows Vista
void failFinalPath();            // GetFinalPathNameByHandleW returns 0
void setShortPath(std::u16string path, std::u16string shortPath);
/// Each short form grows by one character after a call that asked its size.
void growShortPathsBetweenCalls();
void setFullPath(std::u16string path, std::u16string fullPath);

/// The calls of this part of the fake, in order, as "Name argument".
const std::vector<std::string>& namingCalls();
/// Handles from the CreateFileW of resolveFinalPath not yet closed.
int openQueryHandles();

}  // namespace fake_win32
