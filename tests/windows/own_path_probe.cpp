// Prints the own executable path as the launcher sees it, resolved and then
// plain, and then the module path as the system reports it, one line each in
// UTF-8: the own-path test starts it under several spellings of one directory.

#include <windows.h>

#include <cstdio>

#include "naming/windows_paths.h"

namespace {

void printLine(const wchar_t* text) {
    char utf8[3 * kOwnPathCapacity + 1];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr) == 0) {
        utf8[0] = 0;
    }
    printf("%s\n", utf8);
}

}  // namespace

int main() {
    printLine(ownExecutablePath(true));
    printLine(ownExecutablePath(false));
    wchar_t modulePath[kOwnPathCapacity] = {};
    GetModuleFileNameW(nullptr, modulePath, kOwnPathCapacity);
    printLine(modulePath);
    return 0;
}
