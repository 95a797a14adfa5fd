#include "run/windows/cleanup_windows.h"

#include "naming/windows_paths.h"
#include "platform/win32_files.h"
#include "platform/win32_removal.h"
#include "run/windows/child_process_windows.h"
#include "run/windows/run_directory_windows.h"
#include "run/windows/run_state_windows.h"
#include "run/windows/tree_removal.h"

namespace {

constexpr unsigned long kGracePeriodMilliseconds = 5000;
constexpr unsigned int kTerminatedExitCode = 1;  // a forced end never reads as success
constexpr int kRemovalRetries = 20;
constexpr unsigned long kRetryPauseMilliseconds = 100;

constexpr unsigned long kCtrlCEvent = 0;
constexpr unsigned long kCtrlBreakEvent = 1;
constexpr unsigned long kCtrlCloseEvent = 2;
constexpr unsigned long kCtrlLogoffEvent = 5;
constexpr unsigned long kCtrlShutdownEvent = 6;

void endChild() {
    win32::ProcessHandle child = takeChildProcess();
    if (child == nullptr) {
        return;
    }
    if (win32::waitForProcess(child, kGracePeriodMilliseconds) != win32::kWaitObject0) {
        win32::terminateProcess(child, kTerminatedExitCode);
    }
    releaseChildProcess(child);
}

bool stillThere(const WideChar* path) {
    unsigned long attributes = win32::fileAttributes(path);
    return attributes != win32::kInvalidFileAttributes &&
           (attributes & win32::kFileAttributeDirectory) != 0;
}

void removeRunDirectory() {
    // The run directory's own path may pass MAX_PATH too.
    WideChar path[kExtendedPathCapacity];
    makeExtendedLengthPath(runDirectory, path, kExtendedPathCapacity);
    removeTree(path);
    for (int retry = 0; retry < kRemovalRetries && stillThere(path); ++retry) {
        win32::pause(kRetryPauseMilliseconds);
        removeTree(path);
    }
}

bool leavesEventToChild(unsigned long controlType) {
    return (controlType == kCtrlCEvent || controlType == kCtrlBreakEvent) &&
           childSharesConsoleEvents.load() && childIsRunning();
}

}  // namespace

void cleanupRun() {
    runEnding.store(true);
    // Every process of the application, the child among them, has the grace
    // period to end; without a job the child alone has it in endChild.
    if (!waitForApplicationJob(kGracePeriodMilliseconds)) {
        endApplicationJob(kTerminatedExitCode);
    }
    endChild();
    if (runDirectoryInUse.load()) {
        // Two removals at once would each see the other's half-deleted tree;
        // in turn, the second finds the directory gone after one request.
        // Asked again once the lock is had: a persistent run directory that
        // was published meanwhile is no longer this run's to remove.
        win32::acquireRemovalLock();
        if (runDirectoryInUse.load()) {
            releaseRunDirectoryLock();  // the hold keeps the directory itself from going
            removeRunDirectory();
        }
        win32::releaseRemovalLock();
    }
}

void cleanupAfterFailure() {
    win32::closeFileBeingWritten();
    cleanupRun();
}

int onConsoleControl(unsigned long controlType) {
    if (leavesEventToChild(controlType)) {
        return 1;  // TRUE: handled, so the launcher lives on to pass the exit code through
    }
    switch (controlType) {
        case kCtrlCEvent:
        case kCtrlBreakEvent:
        case kCtrlCloseEvent:
        case kCtrlLogoffEvent:
        case kCtrlShutdownEvent:
            cleanupRun();
            break;
        default:
            break;  // 3 and 4 are reserved; nothing newer ends a run
    }
    return 0;  // FALSE
}
