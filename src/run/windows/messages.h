#pragma once

// The Windows build's fatal messages. All go to standard error; a wide text is
// printed where the line says '%ls'.

#include "platform/wide_char.h"
#include "platform/win32_files.h"

/// "message ([Error code] system text)" on standard error, the code as a signed
/// 32-bit decimal and the system's text without its trailing line ends.
void printWindowsError(const char* message, win32::ErrorCode code);

/// "Error, couldn't runtime expand spec '<spec>'." on standard error, then a
/// fatal stop.
[[noreturn]] void failExpandSpec(const WideChar* spec);

/// "Error, failed to open '<path>' for writing." on standard error, exit 2.
[[noreturn]] void failOpenForWriting(const WideChar* targetPath);

/// printWindowsError with "Error, couldn't unpack file to target path." and
/// the code, then exit 2.
[[noreturn]] void failUnpack(win32::ErrorCode code);
