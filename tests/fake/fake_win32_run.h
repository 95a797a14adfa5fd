#pragma once

// The fake's side of the Win32 calls behind the Windows run sequence:
// processes and their job, the console and command line, DLLs, the hold on
// the run directory and its removal. Every call is logged as "Name argument"; processes, DLLs and
// the shell's delete behave as the test scripts them. These calls may come from several threads at
// once (cleanupRun on the console handler's thread), so this part of the fake locks its state.
// reset() (fake_win32.h) restores the defaults noted here.

#include <functional>
#include <string>
#include <vector>

#include "platform/win32_console.h"
#include "platform/win32_modules.h"
#include "platform/win32_process.h"

namespace fake_win32 {

inline constexpr unsigned long kWaitTimeout = 258;              // WAIT_TIMEOUT
inline constexpr win32::ErrorCode kErrorInvalidParameter = 87;  // ERROR_INVALID_PARAMETER

// Processes that OpenProcess finds, and the only ones alive when the sweep
// asks: none after reset. Each is logged by its id ("process 77"); an image
// path of "" makes K32GetModuleFileNameExW fail.
void addProcess(unsigned long id, std::u16string imagePath);

/// CreateJobObjectW fails (logged, returns null) / AssignProcessToJobObject
/// refuses, as a system without nested jobs does.
void failJobCreation();
void failJobAssignment();
/// What QueryInformationJobObject gives as the job's active processes, one
/// count per call, then 0 (at once after reset); TerminateJobObject ends
/// them all.
void scriptJobProcesses(std::vector<unsigned long> counts);

/// How a child of the fake ends.
enum class ChildEnd {
    whenWaited,          // at the first wait of any length
    withinGracePeriod,   // at a bounded wait; an INFINITE wait waits for that
    onlyWhenTerminated,  // bounded waits time out; an INFINITE wait waits for TerminateProcess
};

/// How the next child that CreateProcessW starts behaves. A bounded wait
/// never takes real time.
struct ChildScript {
    unsigned long exitCode = 0;
    ChildEnd end = ChildEnd::whenWaited;
    bool exitCodeFails = false;  // GetExitCodeProcess fails
};
void scriptChild(ChildScript script);
/// CreateProcessW fails with code and starts nothing.
void failCreateProcess(win32::ErrorCode code);
/// Runs inside CreateProcessW, as the child would start: the test looks at
/// what the child would find.
void onChildStart(std::function<void()> hook);

struct StartedProcess {
    std::u16string applicationName;
    std::u16string commandLine;
    win32::StandardHandles handles;
};
std::vector<StartedProcess> startedProcesses();
/// A child handle as CreateProcessW would give it, for tests of the clean-up
/// alone; logged as "child".
win32::ProcessHandle startChildForTest(ChildScript script);
/// Blocks until some thread waits for the child with INFINITE.
void awaitInfiniteWait();

// Console and command line. GetStdHandle gives three distinct dummy handles;
// GetCommandLineW "launcher.exe"; CommandLineToArgvW gives the scripted
// arguments, {"launcher.exe"} after reset.
void failConsoleControlHandler();
win32::ConsoleControlHandler registeredConsoleHandler();
void setCommandLine(std::u16string line, std::vector<std::u16string> arguments);
void failSplitCommandLine(win32::ErrorCode code);

// DLLs: LoadLibraryExW loads any path; GetProcAddress finds only run_code,
// which is null (absent) after reset. Asked by name (canLoadModule), every
// DLL loads but the missing ones, whose calls are logged as
// "LoadLibraryExW name".
void failLoadLibrary(win32::ErrorCode code);
void setRunCode(int (*runCode)(int, WideChar**, const WideChar*));
void setMissingModules(std::vector<std::u16string> names);

/// The removal works on the fake drive, logging the opening of its root as
/// "OpenTreeRoot path"; blocked, no file can be deleted (as if each were
/// still open), so no directory with a file in it goes either. A directory
/// that a lock holds (LockDirectory, logged with its path, and
/// UnlockDirectory) cannot be opened as a removal's root: a sharing
/// violation. The listing of the sweep is logged as "OpenDirectoryListing
/// path".
void blockRemoval();
/// Only this file (a Windows path on the fake drive) cannot be deleted.
void holdOpen(std::u16string windowsPath);
/// Whether a lock holds the directory at this Windows path now.
bool isLocked(std::u16string windowsPath);
/// Locks a directory as another run would hold its own.
void lockAsAnotherRun(std::u16string windowsPath);

/// The security of this directory (a Windows path on the fake drive) lets
/// someone else change it: OnlyUserCanChange, logged with its path, says
/// false for it, as it does for a path that does not exist.
void openToOthers(std::u16string windowsPath);
/// Runs inside each rename of a held directory before it renames: the test
/// acts as another run might in that moment. The rename is logged as
/// "RenameHeldDirectory to"; it refuses to replace anything at to, and the
/// lock then holds the directory under its new name.
void beforeRename(std::function<void()> hook);

/// Blocks until some thread waits for the removal lock, which another one
/// holds.
void awaitRemovalLockWaiter();

/// Every call of this part of the fake, in order, as "Name argument". Calls
/// on a handle that was already closed end in " (closed)"; a removal call
/// made without the removal lock ends in " (unlocked)".
std::vector<std::string> runCalls();
/// Only the calls whose name is name.
std::vector<std::string> runCalls(const std::string& name);

}  // namespace fake_win32
