/*
 * Starts a program with its output and errors on two pipes, its input on NUL and an environment
 * built for the test, then lets the test read lines, wait or terminate. Two reader threads move
 * the pipes' bytes into shared Stream objects, and readLine() and finish() wait on those under the
 * stream's mutex. Where the launch asks for it, the process is created suspended, so that its
 * environment can be patched and a callback run before it is resumed. readLine() and kill() belong
 * before finish(), which gives up the process handle.
 */
#include "windows_launcher_run.h"

#include <winternl.h>

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Generous limits: they only turn a hang into a failure.
constexpr DWORD kProcessLimitMilliseconds = 120000;
constexpr auto kOutputLimit = std::chrono::seconds(60);

// The equals sign belongs to the constant, so that its length is also the distance from the start
// of the entry to the value that writeOwnIdAsParent overwrites.
constexpr wchar_t kParentVariable[] = L"TALVEX_ONEFILE_PARENT=";
constexpr wchar_t kParentPlaceholder[] = L"0000000000";  // ten digits hold any process id

// Takes the code from GetLastError, so it has to be called before another system call replaces
// that code.
std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

// Ignores case, as Windows does for variable names. A prefix that ends in an equals sign matches
// one whole name, one without it a family of names.
bool startsWithName(const std::wstring& entry, const wchar_t* prefix) {
    return _wcsnicmp(entry.c_str(), prefix, std::wcslen(prefix)) == 0;
}

/// The test's environment without what a test must set itself, then the
/// launch's own settings.
std::wstring environmentBlock(const WindowsLaunch& launch) {
    std::vector<std::wstring> entries;
    wchar_t* inherited = GetEnvironmentStringsW();
    // The inherited block is a run of zero-terminated strings that ends with an empty one; each
    // step skips a string and its terminator.
    for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text = entry;
        if (!startsWithName(text, L"TALVEX_") && !startsWithName(text, L"PROBE_") &&
            !startsWithName(text, L"TMP=") && !startsWithName(text, L"TEMP=")) {
            entries.push_back(text);
        }
    }
    FreeEnvironmentStringsW(inherited);
    entries.push_back(L"TMP=" + launch.temporaryDirectory);
    entries.push_back(L"TEMP=" + launch.temporaryDirectory);
    if (launch.parentVariableNamesItself) {
        entries.push_back(std::wstring(kParentVariable) + kParentPlaceholder);
    }
    entries.insert(entries.end(), launch.environment.begin(), launch.environment.end());

    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // One more zero ends the block. A=1 and B=2 give 4 + 4 + 1 = 9 characters, and it is this full
    // size that the constructor passes to writeOwnIdAsParent.
    block += L'\0';
    return block;
}

/// Replaces the placeholder value of TALVEX_ONEFILE_PARENT in the suspended
/// process's environment (reached through its PEB) with its own id.
void writeOwnIdAsParent(HANDLE process, DWORD processId, size_t blockCharacters) {
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic,
                                  nullptr) != 0) {
        throw failure("NtQueryInformationProcess");
    }
    // x64 layouts: PEB.ProcessParameters at 0x20, its Environment at 0x80.
    auto readPointer = [&](const void* address) {
        // The address is valid only in the other process, so the pointer stored there is copied
        // over rather than dereferenced.
        void* value = nullptr;
        if (!ReadProcessMemory(process, address, &value, sizeof value, nullptr)) {
            throw failure("ReadProcessMemory");
        }
        return value;
    };
    auto* parameters =
        static_cast<char*>(readPointer(reinterpret_cast<const char*>(basic.PebBaseAddress) + 0x20));
    auto* environment = static_cast<wchar_t*>(readPointer(parameters + 0x80));

    // The copy starts where the process's environment starts, so an index found in it is also the
    // offset at which to write in that process.
    std::wstring copy(blockCharacters, L'\0');
    if (!ReadProcessMemory(process, environment, copy.data(), blockCharacters * sizeof(wchar_t),
                           nullptr)) {
        throw failure("ReadProcessMemory of the environment");
    }
    const size_t at = copy.find(std::wstring(kParentVariable) + kParentPlaceholder);
    if (at == std::wstring::npos) {
        throw std::runtime_error("no TALVEX_ONEFILE_PARENT placeholder in the new environment");
    }
    // Room for the ten digits and the terminator that swprintf adds.
    wchar_t digits[sizeof kParentPlaceholder / sizeof(wchar_t)];
    // Padding with zeros keeps the length of the placeholder: id 4242 becomes 0000004242.
    std::swprintf(digits, sizeof digits / sizeof digits[0], L"%010lu", processId);
    // Just the ten digits are written, without the terminator, so the entry keeps its length and
    // the entries after it stay where they are.
    if (!WriteProcessMemory(process, environment + at + std::wcslen(kParentVariable), digits,
                            std::wcslen(kParentPlaceholder) * sizeof(wchar_t), nullptr)) {
        throw failure("WriteProcessMemory");
    }
}

/// An anonymous pipe whose write end the new process inherits.
void makePipe(HANDLE& readEnd, HANDLE& writeEnd) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        throw failure("CreatePipe");
    }
    // The attributes made both ends inheritable; the read end is for this process alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
}

// An empty argument must be quoted too, or it would vanish between the spaces of the command line.
bool needsQuotes(const std::wstring& argument) {
    return argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring::npos;
}

}  // namespace

/// Everything one pipe delivered so far; filled by a reader thread.
struct WindowsLauncherRun::Stream {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    bool closed = false;

    // The thread takes over readEnd and closes it once ReadFile fails, which happens when the last
    // write handle is gone. It holds the mutex only while it changes the stream, not while it
    // blocks in ReadFile, so waiting tests can look at the text meanwhile.
    static void startReading(const std::shared_ptr<Stream>& stream, HANDLE readEnd) {
        // Detached: a process that outlives the run holding the pipe must not
        // hang the test; the shared state outlives the run object.
        std::thread([stream, readEnd] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                const std::lock_guard lock(stream->mutex);
                stream->text.append(buffer, got);
                stream->changed.notify_all();
            }
            CloseHandle(readEnd);
            // The flag changes under the mutex, so that a waiter cannot miss the notification
            // between checking it and going to sleep.
            const std::lock_guard lock(stream->mutex);
            stream->closed = true;
            stream->changed.notify_all();
        }).detach();
    }

    std::string waitUntilClosed() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, kOutputLimit, [this] { return closed; })) {
            throw std::runtime_error("output still open a minute after the process ended: " + text);
        }
        return text;
    }
};

std::wstring commandLineOf(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) {
            line += L' ';
        }
        if (!needsQuotes(argument)) {
            line += argument;
            continue;
        }
        // Backslashes are doubled only before a double quote, the argument's
        // own (which gets one more) or the closing one.
        line += L'"';
        size_t backslashes = 0;
        for (const wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // A run of backslashes is held back until the next character shows what it means. For
            // a\"b the one backslash becomes 2 * 1 + 1 = 3 before the quote; before an ordinary
            // character the run is written as it was.
            line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            line += c;
            backslashes = 0;
        }
        // Backslashes at the end stand before the closing quote: without doubling, the last one
        // would escape it and the argument would run on into the next.
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

WindowsLauncherRun::WindowsLauncherRun(const WindowsLaunch& launch)
    : output_(std::make_shared<Stream>()), errors_(std::make_shared<Stream>()) {
    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    HANDLE errorsRead = nullptr;
    HANDLE errorsWrite = nullptr;
    makePipe(outputRead, outputWrite);
    makePipe(errorsRead, errorsWrite);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorsWrite;
    if (launch.showWindow) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = *launch.showWindow;
    }

    std::vector<std::wstring> all = {launch.program};
    all.insert(all.end(), launch.arguments.begin(), launch.arguments.end());
    // A string of its own, because CreateProcessW may write to the command line it is given.
    std::wstring commandLine = commandLineOf(all);
    std::wstring environment = environmentBlock(launch);
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (launch.parentVariableNamesItself || launch.whileSuspended) {
        flags |= CREATE_SUSPENDED;
    }
    PROCESS_INFORMATION started{};
    const BOOL created =
        CreateProcessW(launch.program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                       environment.data(),
                       launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str(),
                       &startup, &started);
    // Saved at once, since the calls that follow may change the last error; it is put back for
    // failure().
    const DWORD createError = GetLastError();
    // Only the new process may hold the write ends, so that the pipes close
    // when it and its own child have ended.
    CloseHandle(outputWrite);
    CloseHandle(errorsWrite);
    CloseHandle(input);
    // Reading starts even if no process was created: the write ends are closed by now, so the
    // readers meet the end of the pipes and close the read ends.
    Stream::startReading(output_, outputRead);
    Stream::startReading(errors_, errorsRead);
    if (!created) {
        SetLastError(createError);
        throw failure("CreateProcessW");
    }
    process_ = started.hProcess;
    processId_ = started.dwProcessId;
    if (launch.parentVariableNamesItself) {
        writeOwnIdAsParent(process_, processId_, environment.size());
    }
    // The callback comes after the environment was patched and while the main thread has not yet
    // run.
    if (launch.whileSuspended) {
        launch.whileSuspended(processId_);
    }
    if ((flags & CREATE_SUSPENDED) != 0) {
        ResumeThread(started.hThread);
    }
    CloseHandle(started.hThread);
}

// process_ is null after finish(), which leaves nothing to do here; after kill() it is still open
// and is closed here.
WindowsLauncherRun::~WindowsLauncherRun() {
    if (process_ != nullptr) {
        TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
}

std::string WindowsLauncherRun::readLine() {
    std::unique_lock lock(output_->mutex);
    size_t end = std::string::npos;
    const bool found = output_->changed.wait_for(lock, kOutputLimit, [&] {
        // lineOffset_ is the start of the first unread line. With "ab\r\ncd" the line end is at 3,
        // the result is "ab" and the offset moves to 4; "cd" is not returned until its own line
        // end arrives, and throws if the stream closes first. The text itself is kept, so finish()
        // still returns the lines read here.
        end = output_->text.find('\n', lineOffset_);
        return end != std::string::npos || output_->closed;
    });
    if (!found || end == std::string::npos) {
        throw std::runtime_error("no further line of output; so far: " + output_->text);
    }
    std::string line = output_->text.substr(lineOffset_, end - lineOffset_);
    lineOffset_ = end + 1;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

WindowsOutcome WindowsLauncherRun::finish() {
    if (WaitForSingleObject(process_, kProcessLimitMilliseconds) != WAIT_OBJECT_0) {
        throw std::runtime_error("the process has not ended within two minutes");
    }
    WindowsOutcome outcome;
    if (!GetExitCodeProcess(process_, &outcome.exitCode)) {
        throw failure("GetExitCodeProcess");
    }
    // The exit code has been read, so the handle can go; null tells the destructor that there is
    // no process to terminate.
    CloseHandle(process_);
    process_ = nullptr;
    outcome.output = output_->waitUntilClosed();
    outcome.errors = errors_->waitUntilClosed();
    return outcome;
}

void WindowsLauncherRun::kill() {
    // TerminateProcess only starts the ending, hence the wait.
    if (!TerminateProcess(process_, 1) ||
        WaitForSingleObject(process_, kProcessLimitMilliseconds) != WAIT_OBJECT_0) {
        throw failure("TerminateProcess");
    }
}

DWORD runToEnd(const WindowsLaunch& launch) {
    WindowsLauncherRun run(launch);
    return run.finish().exitCode;
}

bool processEndsWithin(DWORD processId, DWORD milliseconds) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        return true;  // gone already
    }
    // The open handle keeps the id from passing to another process during the wait; a timeout
    // gives false.
    const bool ended = WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}
