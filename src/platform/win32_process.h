#pragma once

// Processes: the presumed parent that role detection asks about, the child
// that the parent role starts, waits for and ends, the job that binds the
// child's life to the launcher's, and the launchers that the sweep asks
// about. Handles are closed with win32::closeHandle (win32_files.h); the own
// process id comes from win32_identity.h (currentProcessId).

#include "platform/wide_char.h"
#include "platform/win32_files.h"

namespace win32 {

using ProcessHandle = void*;  // HANDLE
using ThreadHandle = void*;   // HANDLE
using JobHandle = void*;      // HANDLE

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
/// inherit handles, NORMAL_PRIORITY_CLASS and, when suspended is true,
/// CREATE_SUSPENDED, the current environment and directory) with a
/// STARTUPINFOW that is zero but for its size, STARTF_USESTDHANDLES and the
/// given handles, and the show-window state that the launcher itself was
/// started with, if any. False on failure, see lastError.
bool createProcess(const WideChar* applicationName, WideChar* commandLine,
                   const StandardHandles& handles, bool suspended, ProcessHandle* process,
                   ThreadHandle* thread);

/// ResumeThread of a thread created suspended; its result is not tested.
void resumeThread(ThreadHandle thread);

/// CreateJobObjectW(not inherited, unnamed) with the extended limits
/// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE and JOB_OBJECT_LIMIT_BREAKAWAY_OK: when
/// the last handle to the job closes, as it does when the launcher ends in
/// any way, every process in it is ended; a process of the application may
/// still leave the job on purpose (CREATE_BREAKAWAY_FROM_JOB), as it could
/// outside one. Null when the job cannot be made.
JobHandle createKillOnCloseJob();

/// AssignProcessToJobObject; false when the system refuses (a launcher that
/// runs in a job of its own on a system before Windows 8, which knows no
/// nested jobs).
bool assignProcessToJob(JobHandle job, ProcessHandle process);

/// The processes in the job that have not ended: the ActiveProcesses of
/// QueryInformationJobObject(JobObjectBasicAccountingInformation); 0 when
/// the job cannot be asked.
unsigned long activeJobProcesses(JobHandle job);

/// TerminateJobObject: every process in the job ends with exitCode. Its
/// result is not tested.
void terminateJob(JobHandle job, unsigned int exitCode);

/// Whether a process with that id exists and has not ended:
/// OpenProcess(SYNCHRONIZE) and a wait of no time. Only an id that names no
/// process (ERROR_INVALID_PARAMETER) or a process that has ended gives
/// false; a process that cannot be opened (another user's) counts as alive.
bool processIsAlive(unsigned long processId);

/// WaitForSingleObject: kWaitObject0 once the process has ended; anything
/// else (a timeout, a failed wait) means it may still run.
unsigned long waitForProcess(ProcessHandle process, unsigned long milliseconds);

/// GetExitCodeProcess; false on failure.
bool processExitCode(ProcessHandle process, unsigned long* exitCode);

/// TerminateProcess; its result is not tested.
void terminateProcess(ProcessHandle process, unsigned int exitCode);

}  // namespace win32
