// greet.dll: a second DLL of the package. hello.dll imports it, so the
// system loader must find it in the run directory when the launcher loads
// hello.dll.

#include "greet.h"

#include <cwchar>

const wchar_t* greetingFor(const wchar_t* text, const wchar_t* name) {
    static wchar_t line[512];
    std::swprintf(line, sizeof line / sizeof line[0], L"%ls, %ls!", text, name);
    return line;
}
