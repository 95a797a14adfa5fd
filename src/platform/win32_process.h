#pragma once

// Processes: the presumed parent that role detection asks about, and the
// child role process that the parent role starts, waits for and ends.
// Handles are closed with win32::closeHandle (win32_files.h); the own process
// id comes from win32_identity.h (currentProcessId).

#include "platform/wide_char.h"
#include "platform/win32_files.h"

namespace win32 {

using ProcessHandle = void*;  // HANDLE
using ThreadHandle = void*;   // HANDLE

inline constexpr unsigned long kWaitObject0 = 0;        // WAIT_OBJECT_0
inline constexpr unsigned long kInfinite = 0xFFFFFFFF;  // INFINITE

/// The three handles that the child inherits as its standard devices.
struct StandardHandles {
    void* input;
    void* output;
    void* error;
};

/// OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, no inheritance,
/// id); null on failure.
ProcessHandle openProcessForQuery(unsigned long processId);

/// K32GetModuleFileNameExW for the process's executable (null module): the
/// length written, 0 on failure.
unsigned long processImageFileName(ProcessHandle process, WideChar* buffer, unsigned long capacity);

/// CreateProcessW(applicationName, commandLine, no security attributes,
/// inherit handles, NORMAL_PRIORITY_CLASS, the current environment and
/// directory) with a STARTUPINFOW that is zero but for its size,
/// STARTF_USESTDHANDLES and the given handles, and the show-window state that
/// the launcher itself was started with, if any. False on failure, see
/// lastError.
bool createProcess(const WideChar* applicationName, WideChar* commandLine,
                   const StandardHandles& handles, ProcessHandle* process, ThreadHandle* thread);

/// WaitForSingleObject: kWaitObject0 once the process has ended; anything
/// else (a timeout, a failed wait) means it may still run.
unsigned long waitForProcess(ProcessHandle process, unsigned long milliseconds);

/// GetExitCodeProcess; false on failure.
bool processExitCode(ProcessHandle process, unsigned long* exitCode);

/// TerminateProcess; its result is not tested.
void terminateProcess(ProcessHandle process, unsigned int exitCode);

}  // namespace win32
