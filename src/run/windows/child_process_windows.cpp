#include "run/windows/child_process_windows.h"

#include <atomic>

namespace {

// Lock-free on every target: no runtime library behind them.
std::atomic<win32::ProcessHandle> childProcess{nullptr};
std::atomic<int> childProcessReferences{0};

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
