#include "platform/win32_process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

// With PSAPI_VERSION 2 psapi.h maps GetModuleFileNameExW onto kernel32's
// K32GetModuleFileNameExW, so no psapi.dll is needed.
static_assert(PSAPI_VERSION > 1, "GetModuleFileNameExW must be K32GetModuleFileNameExW");

namespace win32 {

ProcessHandle openProcessForQuery(unsigned long processId) {
    return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
}

unsigned long processImageFileName(ProcessHandle process, WideChar* buffer,
                                   unsigned long capacity) {
    return GetModuleFileNameExW(process, nullptr, buffer, capacity);
}

bool createProcess(const WideChar* applicationName, WideChar* commandLine,
                   const StandardHandles& handles, ProcessHandle* process, ThreadHandle* thread) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // How the launcher was asked to show its window (a shortcut's "Run:
    // Maximized", say) is meant for the application's.
    STARTUPINFOW own{};
    own.cb = sizeof own;
    GetStartupInfoW(&own);
    if ((own.dwFlags & STARTF_USESHOWWINDOW) != 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = own.wShowWindow;
    }
    startup.hStdInput = handles.input;
    startup.hStdOutput = handles.output;
    startup.hStdError = handles.error;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(applicationName, commandLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &created)) {
        return false;
    }
    *process = created.hProcess;
    *thread = created.hThread;
    return true;
}

unsigned long waitForProcess(ProcessHandle process, unsigned long milliseconds) {
    return WaitForSingleObject(process, milliseconds);
}

bool processExitCode(ProcessHandle process, unsigned long* exitCode) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
        return false;
    }
    *exitCode = code;
    return true;
}

void terminateProcess(ProcessHandle process, unsigned int exitCode) {
    TerminateProcess(process, exitCode);
}

}  // namespace win32
