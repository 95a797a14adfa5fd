/*
 * Starts a child process with chosen standard handles, ties it to a job, and waits for, queries
 * and ends processes or the whole job. A child created suspended can be assigned to the job before
 * resumeThread lets it run, so that whatever it starts joins the job too. The process, thread and
 * job handles handed out belong to the caller, as nothing here closes them after success.
 */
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
    // The null module asks for the executable itself; the result is a length in characters, 0 on
    // failure.
    return GetModuleFileNameExW(process, nullptr, buffer, capacity);
}

bool createProcess(const WideChar* applicationName, WideChar* commandLine,
                   const StandardHandles& handles, bool suspended, ProcessHandle* process,
                   ThreadHandle* thread) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // How the launcher was asked to show its window (a shortcut's "Run:
    // Maximized", say) is meant for the application's.
    STARTUPINFOW own{};
    own.cb = sizeof own;
    GetStartupInfoW(&own);
    if ((own.dwFlags & STARTF_USESHOWWINDOW) != 0) {
        // wShowWindow is ignored unless this flag is set, so the two are copied together.
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = own.wShowWindow;
    }
    startup.hStdInput = handles.input;
    startup.hStdOutput = handles.output;
    startup.hStdError = handles.error;
    PROCESS_INFORMATION created{};
    const DWORD flags = NORMAL_PRIORITY_CLASS | (suspended ? CREATE_SUSPENDED : 0);
    // TRUE lets the child inherit handles, without which the three standard handles would mean
    // nothing to it; they must be inheritable themselves. commandLine must be writable, since
    // CreateProcessW may change it in place.
    if (!CreateProcessW(applicationName, commandLine, nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup, &created)) {
        return false;
    }
    *process = created.hProcess;
    *thread = created.hThread;
    return true;
}

void resumeThread(ThreadHandle thread) {
    ResumeThread(thread);
}

namespace {

bool setJobLimits(JobHandle job, DWORD limits) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION information{};
    information.BasicLimitInformation.LimitFlags = limits;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &information,
                                   sizeof information) != 0;
}

}  // namespace

JobHandle createKillOnCloseJob() {
    // Not inheritable: were the child to hold a handle to its own job, the
    // job would outlive the launcher and end nothing.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    // Closing the last handle ends every process in the job, while a child started with
    // CREATE_BREAKAWAY_FROM_JOB may leave it and live on.
    if (!setJobLimits(job, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool assignProcessToJob(JobHandle job, ProcessHandle process) {
    return AssignProcessToJobObject(job, process) != 0;
}

unsigned long activeJobProcesses(JobHandle job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
        // A failed query reads the same as an empty job.
        return 0;
    }
    return accounting.ActiveProcesses;
}

void terminateJob(JobHandle job, unsigned int exitCode) {
    TerminateJobObject(job, exitCode);
}

bool processIsAlive(unsigned long processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        // This error means that no process has the id; another one, such as access denied, means
        // that it exists, so it counts as alive.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // An ended process whose object someone still holds opens too.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return !ended;
}

unsigned long waitForProcess(ProcessHandle process, unsigned long milliseconds) {
    // Gives the raw wait result: WAIT_OBJECT_0 once ended, WAIT_TIMEOUT while still running,
    // WAIT_FAILED on error.
    return WaitForSingleObject(process, milliseconds);
}

bool processExitCode(ProcessHandle process, unsigned long* exitCode) {
    DWORD code = 0;
    // Succeeds for a running process too, with STILL_ACTIVE (259) as its code, so wait for the end
    // first.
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
