#pragma once

/// "text: strerror(error)" on standard error.
void printErrnoMessage(const char* text, int error);

/// "Error, failed to open '<path>' for writing." on standard error, exit 2.
[[noreturn]] void failOpenForWriting(const char* targetPath);

/// "Error, couldn't unpack file to target path.: <errno text>" on standard error, exit 2.
[[noreturn]] void failUnpack();
