#include "run/windows/child_process_windows.h"

#include <atomic>

#include "platform/win32_removal.h"

namespace {

// Lock-free on every target: no runtime library behind them.
std::atomic<win32::ProcessHandle> childProcess{nullptr};
std::atomic<int> childProcessReferences{0};
std::atomic<win32::JobHandle> applicationJob{nullptr};

// A job offers nothing to wait on for its last process, so it is asked again
// after each pause; the wait is counted in requested pauses.
constexpr unsigned long kJobPollMilliseconds = 50;

}  // namespace

void recordChildProcess(win32::ProcessHandle process) {
    childProcessReferences.store(2);
    childProcess.store(process);
}

win32::ProcessHandle takeChildProcess() {
    return childProcess.exchange(nullptr);
}

void releaseChildProcess(win32::ProcessHandle process) {
    if (childProcessReferences.fetch_sub(1) == 1) {
        win32::closeHandle(process);
    }
}

bool childIsRunning() {
    return childProcess.load() != nullptr;
}

int waitForChild(win32::ProcessHandle process) {
    win32::waitForProcess(process, win32::kInfinite);
    unsigned long exitCode = 0;
    if (!win32::processExitCode(process, &exitCode)) {
        exitCode = 1;
    }
    // Unless a console event's clean-up took it meanwhile, the record is ours
    // to drop as well.
    if (win32::ProcessHandle recorded = takeChildProcess(); recorded != nullptr) {
        releaseChildProcess(recorded);
    }
    releaseChildProcess(process);
    // A DWORD such as a crash code above 2^31 passes through bit for bit.
    return static_cast<int>(exitCode);
}

void recordApplicationJob(win32::JobHandle job) {
    applicationJob.store(job);
}

bool waitForApplicationJob(unsigned long milliseconds) {
    const win32::JobHandle job = applicationJob.load();
    if (job == nullptr) {
        return true;
    }
    for (unsigned long waited = 0; win32::activeJobProcesses(job) > 0;
         waited += kJobPollMilliseconds) {
        if (milliseconds != win32::kInfinite && waited >= milliseconds) {
            return false;
        }
        win32::pause(kJobPollMilliseconds);
    }
    return true;
}

void endApplicationJob(unsigned int exitCode) {
    if (const win32::JobHandle job = applicationJob.load(); job != nullptr) {
        win32::terminateJob(job, exitCode);
    }
}
