#pragma once

// What the probes of the Windows end-to-end tests do, the same whether the
// launcher loads the probe as a run_code DLL (probe.cpp) or starts it as a
// console program (console_probe.cpp). runProbe prints a report in UTF-8
// lines, then does what the environment asks (arguments are left alone:
// they are what the tests check):
//
//   pid <decimal>                   the probe's process id
//   dll <path>                      the probe's own file: run_code's DLL path, or the program
//   arg <hex>                       each argument as UTF-16 code units, four hex digits each
//   var <NAME>=<value>              each TALVEX_* variable
//   companion <text>                from companion.dll, an import of the probe
//   data <text>                     the first line of data\companion.txt beside the probe
//   console <shared|own|none>       whether the launcher (TALVEX_ONEFILE_PARENT) is
//                                   attached to the probe's console
//   cwd <path>                      the working directory
//   show <decimal>                  the show-window state it was started with, or "none"
//
//   PROBE_READ_FILE=RELATIVE        print "read <first line>" of that file below the
//                                   probe's directory, "read (none)" when it cannot
//   PROBE_EXIT_CODE=N               end with N (decimal or 0x hex) instead of 0
//   PROBE_ON_CONSOLE_EVENT=FILE     print "ready", then wait; a console event makes
//                                   the probe pause, write to FILE whether its
//                                   directory is still there ("present" or "gone")
//                                   and exit with code 42
//   PROBE_DESCENDANT=1              start the probe's own program once more, as a
//                                   descendant that only waits (its output goes
//                                   nowhere), and print "descendant <decimal pid>"
//   PROBE_WAIT=1                    print "ready", then wait until ended
//   PROBE_LINGER=FILE               start the probe's own program once more, as a
//                                   descendant that a second later writes to FILE
//                                   whether the probe's directory is still there
//                                   and ends; the probe itself ends at once

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>

#include "companion.h"
#include "utf8_conversion.h"

namespace probe {

inline std::wstring probeDirectory;
inline std::wstring markerPath;

/// Straight to the handle: no runtime buffering or newline translation.
inline void printLine(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

inline std::string hexUnits(const wchar_t* text) {
    std::string hex;
    for (; *text != L'\0'; ++text) {
        char unit[5];
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(*text));
        hex += unit;
    }
    return hex;
}

inline std::wstring variable(const wchar_t* name) {
    static wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

/// The first line of a file below the probe's directory, through the
/// extended-length form so that paths past MAX_PATH are read too.
inline std::string firstLineOf(const std::wstring& relative) {
    std::ifstream file((L"\\\\?\\" + probeDirectory + L"\\" + relative).c_str());
    std::string line;
    if (!std::getline(file, line)) {
        return "(none)";
    }
    return line;
}

inline std::string consoleSharing() {
    DWORD processes[64];
    const DWORD count = GetConsoleProcessList(processes, 64);
    if (count == 0) {
        return "none";
    }
    const DWORD launcher = std::wcstoul(variable(L"TALVEX_ONEFILE_PARENT").c_str(), nullptr, 10);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (processes[i] == launcher) {
            return "shared";
        }
    }
    return "own";
}

inline void report(int argc, wchar_t** argv, const wchar_t* ownPath) {
    printLine("pid " + std::to_string(GetCurrentProcessId()));
    printLine("dll " + utf8FromWide(ownPath));
    for (int i = 0; i < argc; ++i) {
        printLine("arg " + hexUnits(argv[i]));
    }
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (std::wcsncmp(entry, L"TALVEX_", 7) == 0) {
            printLine("var " + utf8FromWide(entry));
        }
    }
    FreeEnvironmentStringsW(block);
    printLine(std::string("companion ") + companionText());
    printLine("data " + firstLineOf(L"data\\companion.txt"));
    printLine("console " + consoleSharing());
    wchar_t directory[32768];
    const DWORD length = GetCurrentDirectoryW(32768, directory);
    printLine("cwd " + utf8FromWide(std::wstring(directory, length < 32768 ? length : 0)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    printLine("show " + ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0
                             ? std::to_string(startup.wShowWindow)
                             : std::string("none")));
}

/// Writes "present" or "gone" to markerPath: whether the probe's directory is
/// still there.
inline void writeDirectoryPresence() {
    const DWORD attributes = GetFileAttributesW(probeDirectory.c_str());
    const bool present =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::ofstream(markerPath.c_str()) << (present ? "present" : "gone");
}

inline BOOL WINAPI onConsoleEvent(DWORD) {
    // Long enough for a launcher that did not wait to have removed the run
    // directory by now; far below the launcher's grace period.
    Sleep(300);
    writeDirectoryPresence();
    ExitProcess(42);
}

/// Starts this process's program again, with the environment as it is now
/// and no handle of ours; its process id, or 0 when it does not start.
inline DWORD startDescendant() {
    static wchar_t program[32768];
    GetModuleFileNameW(nullptr, program, 32768);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started)) {
        return 0;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

inline DWORD startWaitingDescendant() {
    SetEnvironmentVariableW(L"PROBE_DESCENDANT", nullptr);
    SetEnvironmentVariableW(L"PROBE_WAIT", L"1");
    return startDescendant();
}

/// Reports, then ends as the environment asks; returns the exit code.
inline int runProbe(int argc, wchar_t** argv, const wchar_t* ownPath) {
    probeDirectory = ownPath;
    probeDirectory.erase(probeDirectory.find_last_of(L'\\'));
    report(argc, argv, ownPath);

    const std::wstring readFile = variable(L"PROBE_READ_FILE");
    if (!readFile.empty()) {
        printLine("read " + firstLineOf(readFile));
    }
    if (variable(L"PROBE_DESCENDANT") == L"1") {
        printLine("descendant " + std::to_string(startWaitingDescendant()));
    }
    if (variable(L"PROBE_WAIT") == L"1") {
        printLine("ready");
        for (;;) {
            Sleep(INFINITE);
        }
    }
    markerPath = variable(L"PROBE_LINGER");
    if (!markerPath.empty()) {
        if (variable(L"PROBE_LINGERING") == L"1") {
            Sleep(1000);
            writeDirectoryPresence();
            return 0;
        }
        SetEnvironmentVariableW(L"PROBE_LINGERING", L"1");
        printLine("descendant " + std::to_string(startDescendant()));
    }
    markerPath = variable(L"PROBE_ON_CONSOLE_EVENT");
    if (!markerPath.empty()) {
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        printLine("ready");
        for (;;) {
            Sleep(INFINITE);
        }
    }
    const std::wstring exitCode = variable(L"PROBE_EXIT_CODE");
    return exitCode.empty() ? 0 : static_cast<int>(std::wcstoul(exitCode.c_str(), nullptr, 0));
}

}  // namespace probe
