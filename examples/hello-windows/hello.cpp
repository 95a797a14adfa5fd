// hello.dll, the demo's packaged application: the launcher's child loads it
// from the run directory and calls run_code. It shows what it was started
// with and that every file of its package is there beside it.

#include <windows.h>

#include <fstream>
#include <string>

#include "greet.h"

namespace {

/// One line to standard output: wide text to a console, UTF-8 to a pipe or a
/// file. The launcher is a GUI program, so the handle is whatever it was given.
void printLine(const std::wstring& line) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring text = line + L"\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring directoryOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

/// The first line of a UTF-8 text file; empty when it cannot be read.
std::wstring readFirstLine(const std::wstring& path) {
    std::ifstream file(path.c_str());
    std::string line;
    std::getline(file, line);
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), size);
    return text;
}

void printTalvexVariables() {
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* variable = block; *variable != L'\0';
         variable += std::wstring(variable).size() + 1) {
        if (std::wstring(variable).starts_with(L"TALVEX_")) {
            printLine(std::wstring(L"  ") + variable);
        }
    }
    FreeEnvironmentStringsW(block);
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dllPath) {
    const std::wstring directory = directoryOf(dllPath);
    const std::wstring greeting = readFirstLine(directory + L"\\data\\greeting.txt");
    if (greeting.empty()) {
        printLine(L"hello: data\\greeting.txt is missing");
        return 1;
    }

    printLine(greetingFor(greeting.c_str(), L"world"));
    printLine(L"running from " + directory);
    printLine(L"loaded greet.dll (an import of hello.dll) from the same directory");
    for (int i = 0; i < argc; ++i) {
        printLine(L"  argv[" + std::to_wstring(i) + L"] = [" + argv[i] + L"]");
    }
    printTalvexVariables();
    return 0;
}
