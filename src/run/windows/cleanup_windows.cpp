#include "run/windows/cleanup_windows.h"

#include "char_text.h"
#include "platform/win32_removal.h"
#include "run/windows/child_process_windows.h"
#include "run/windows/run_state_windows.h"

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

/// The shell's delete takes a list of paths, each with its NUL, ended by one
/// more NUL; each request gets a fresh copy.
void requestDeletion() {
    WideChar pathList[kFullPathCapacity + 1];
    copyText(pathList, kFullPathCapacity, runDirectory);  // fits: same capacity
    pathList[textLength(pathList) + 1] = 0;
    win32::deleteTree(pathList);
}

bool runDirectoryStillThere() {
    unsigned long attributes = win32::fileAttributes(runDirectory);
    return attributes != win32::kInvalidFileAttributes &&
           (attributes & win32::kFileAttributeDirectory) != 0;
}

void removeRunDirectory() {
    requestDeletion();
    for (int retry = 0; retry < kRemovalRetries && runDirectoryStillThere(); ++retry) {
        win32::pause(kRetryPauseMilliseconds);
        requestDeletion();
    }
}

}  // namespace

void cleanupRun() {
    endChild();
    if (runDirectoryInUse.load()) {
        // Two removals at once would each see the other's half-deleted tree;
        // in turn, the second finds the directory gone after one request.
        win32::acquireRemovalLock();
        removeRunDirectory();
        win32::releaseRemovalLock();
    }
}

int onConsoleControl(unsigned long controlType) {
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
