#include <cstdio>
#include <cstring>
#include <string>

#include "fake_win32.h"
#include "platform/win32_messages.h"
#include "platform/win32_modules.h"

namespace win32 {

unsigned long formatSystemMessage(ErrorCode code, char** text) {
    // The system's texts end with a line break, which the caller trims.
    static char buffer[128];
    const char* known = nullptr;
    switch (code) {
        case fake_win32::kErrorPathNotFound:
            known = "The system cannot find the path specified.\r\n";
            break;
        case fake_win32::kErrorAccessDenied:
            known = "Access is denied.\r\n";
            break;
        case win32::kErrorWriteFault:
            known = "The system cannot write to the specified device.\r\n";
            break;
        case fake_win32::kErrorDiskFull:
            known = "There is not enough space on the disk.\r\n";
            break;
        case win32::kErrorModuleNotFound:
            known = "The specified module could not be found.\r\n";
            break;
        case win32::kErrorAlreadyExists:
            known = "Cannot create a file when that file already exists.\r\n";
            break;
        case fake_win32::kErrorBadExeFormat:
            known = "%1 is not a valid Win32 application.\r\n";
            break;
        default:
            return 0;  // as for a code without US English text
    }
    snprintf(buffer, sizeof buffer, "%s", known);
    *text = buffer;
    return static_cast<unsigned long>(strlen(buffer));
}

// Native tests print the UTF-16 text as UTF-8 in place of the one "%ls".
void printWithWideText(const char* format, const WideChar* text) {
    std::string line = format;
    size_t conversion = line.find("%ls");
    if (conversion != std::string::npos) {
        line.replace(conversion, 3, fake_win32::toUtf8(text));
    }
    fputs(line.c_str(), stderr);
}

}  // namespace win32
