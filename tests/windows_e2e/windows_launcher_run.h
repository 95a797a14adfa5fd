#pragma once

// Starts a launcher as a user's program would, with the test in control of
// its command line, environment and standard handles, and reads its full
// 32-bit exit code (a shell would see only the low byte). Every failure of
// the harness itself throws, so that the test fails with a reason.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct WindowsLaunch {
    /// The .exe to start; element 0 of the command line too.
    std::wstring program;
    /// The rest of the command line, quoted so that Windows splits it back.
    std::vector<std::wstring> arguments;
    /// NAME=value settings over the test's own environment, from which every
    /// TALVEX_* and PROBE_* variable is removed first.
    std::vector<std::wstring> environment;
    /// TMP and TEMP, where the launcher puts its run directory.
    std::wstring temporaryDirectory;
    /// Empty: the test's own.
    std::wstring workingDirectory;
    /// TALVEX_ONEFILE_PARENT holds the process's own id from its first
    /// instruction on: written into the suspended process before it runs.
    bool parentVariableNamesItself = false;
    /// STARTF_USESHOWWINDOW with this state; none when empty.
    std::optional<WORD> showWindow;
    /// Runs with the new process's id before it runs a single instruction.
    std::function<void(DWORD processId)> whileSuspended;
};

struct WindowsOutcome {
    DWORD exitCode = 0;
    std::string output;
    std::string errors;
};

class WindowsLauncherRun {
  public:
    explicit WindowsLauncherRun(const WindowsLaunch& launch);
    ~WindowsLauncherRun();  // terminates a process that finish() has not waited for
    WindowsLauncherRun(const WindowsLauncherRun&) = delete;
    WindowsLauncherRun& operator=(const WindowsLauncherRun&) = delete;

    DWORD processId() const { return processId_; }

    /// The next line of standard output, without its line end.
    std::string readLine();

    /// Waits for the process to end and for its output streams to close.
    WindowsOutcome finish();

    /// Ends the process at once, as taskkill /F does, and waits until it has
    /// ended: it runs no code of its own on the way.
    void kill();

    struct Stream;

  private:
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    std::shared_ptr<Stream> output_;
    std::shared_ptr<Stream> errors_;
    size_t lineOffset_ = 0;
};

/// The command line that Windows splits back into exactly these arguments.
std::wstring commandLineOf(const std::vector<std::wstring>& arguments);

/// Starts a program and returns its exit code once it has ended.
DWORD runToEnd(const WindowsLaunch& launch);

/// Whether the process processId ends within the time given (true where it
/// is gone already).
bool processEndsWithin(DWORD processId, DWORD milliseconds);
