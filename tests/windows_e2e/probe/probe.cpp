// probe.dll, the packaged application of the Windows end-to-end tests. Its
// run_code prints a report in UTF-8 lines, then does what the environment
// asks (arguments are left alone: they are what the tests check):
//
//   pid <decimal>                   the child role's process id
//   dll <path>                      the DLL path run_code was given
//   arg <hex>                       each argument as UTF-16 code units, four hex digits each
//   var <NAME>=<value>              each TALVEX_* variable
//   companion <text>                from companion.dll, an import of probe.dll
//   data <text>                     the first line of data\companion.txt beside probe.dll
//
//   PROBE_EXIT_CODE=N               return N (decimal or 0x hex) instead of 0
//   PROBE_ON_CONSOLE_EVENT=FILE     print "ready", then wait; a console event makes
//                                   the probe pause, write to FILE whether the run
//                                   directory is still there ("present" or "gone")
//                                   and exit with code 42

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>

#include "companion.h"
#include "utf8_conversion.h"

namespace {

std::wstring runDirectory;
std::wstring markerPath;

/// Straight to the handle: no runtime buffering or newline translation.
void printLine(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string hexUnits(const wchar_t* text) {
    std::string hex;
    for (; *text != L'\0'; ++text) {
        char unit[5];
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(*text));
        hex += unit;
    }
    return hex;
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

void report(int argc, wchar_t** argv, const wchar_t* dllPath) {
    printLine("pid " + std::to_string(GetCurrentProcessId()));
    printLine("dll " + utf8FromWide(dllPath));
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
    std::ifstream data((runDirectory + L"\\data\\companion.txt").c_str());
    std::string line;
    std::getline(data, line);
    printLine("data " + line);
}

BOOL WINAPI onConsoleEvent(DWORD) {
    // Long enough for a launcher that did not wait to have removed the run
    // directory by now; far below the launcher's grace period.
    Sleep(300);
    const DWORD attributes = GetFileAttributesW(runDirectory.c_str());
    const bool present =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::ofstream(markerPath.c_str()) << (present ? "present" : "gone");
    ExitProcess(42);
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dllPath) {
    runDirectory = dllPath;
    runDirectory.erase(runDirectory.find_last_of(L'\\'));
    report(argc, argv, dllPath);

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
