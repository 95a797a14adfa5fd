#pragma once

// The fake's state for the Win32 calls behind the Windows run sequence. It is
// reached from several threads: every access holds runMutex().

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_win32_run.h"

namespace fake_win32 {

/// A process or thread handle of the fake.
struct KernelObject {
    std::string name;  // as logged: "child", "thread", "process 77"
    bool closed = false;
    bool ended = false;
    ChildScript script;
    unsigned long processId = 0;  // a process that OpenProcess opened
};

struct RunState {
    std::list<KernelObject> objects;  // stable addresses serve as handles
    std::map<unsigned long, std::u16string> processes;

    bool jobCreationFails = false;
    bool jobAssignmentFails = false;
    std::deque<unsigned long> jobProcessCounts;
    ChildScript nextChild;
    std::optional<win32::ErrorCode> createProcessFailure;
    std::function<void()> childStartHook;
    std::vector<StartedProcess> started;
    int infiniteWaiters = 0;

    bool consoleHandlerFails = false;
    win32::ConsoleControlHandler consoleHandler = nullptr;
    std::u16string commandLine = u"launcher.exe";
    std::vector<std::u16string> arguments = {u"launcher.exe"};
    std::vector<WideChar*> argumentPointers;
    std::optional<win32::ErrorCode> splitFailure;

    std::optional<win32::ErrorCode> loadLibraryFailure;
    int (*runCode)(int, WideChar**, const WideChar*) = nullptr;
    std::vector<std::u16string> missingModules;

    bool removalBlocked = false;
    std::vector<std::string> heldFiles;        // host paths
    std::list<std::string> lockedDirectories;  // host paths; stable addresses serve as handles
    std::vector<std::string> openToOthers;     // host paths
    std::function<void()> beforeRename;
    std::optional<std::thread::id> removalLockOwner;
    int removalLockWaiters = 0;

    std::vector<std::string> calls;
};

std::mutex& runMutex();
/// Woken whenever a child ends, a thread starts an INFINITE wait or a thread
/// waits for the removal lock.
std::condition_variable& runChanged();

/// Logs a call; the caller holds runMutex().
void logRunCall(std::string call);

/// CloseHandle of a fake process or thread handle: true when handle is one,
/// false when it belongs to another part of the fake (a file).
bool closeKernelObject(void* handle);

}  // namespace fake_win32
