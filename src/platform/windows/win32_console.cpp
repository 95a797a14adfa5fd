#include "platform/win32_console.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace win32 {

bool addConsoleControlHandler(ConsoleControlHandler handler) {
    // The same signature as PHANDLER_ROUTINE: WINAPI means nothing on x86-64.
    return SetConsoleCtrlHandler(reinterpret_cast<PHANDLER_ROUTINE>(handler), TRUE) != 0;
}

StandardHandles standardHandles() {
    return {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
            GetStdHandle(STD_ERROR_HANDLE)};
}

const WideChar* commandLine() {
    return GetCommandLineW();
}

WideChar** splitCommandLine(const WideChar* line, int* count) {
    return CommandLineToArgvW(line, count);
}

}  // namespace win32
