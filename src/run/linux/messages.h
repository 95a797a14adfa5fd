#pragma once

#include <stddef.h>

/// "text: strerror(error)" on standard error.
void printErrnoMessage(const char* text, int error);

/// text with every control character written as \xNN, so that a name from
/// the attached data cannot break a message line or the terminal; cut short
/// with "..." where it does not fit capacity.
void escapeControlCharacters(const char* text, char* out, size_t capacity);

/// "Error, failed to open '<path>' for writing: <reason>" on standard error,
/// then the failure exit.
[[noreturn]] void failOpenForWriting(const char* targetPath, int error);

/// "Error, attached data holds a name that is not a path below the run
/// directory: '<name>'." on standard error, then the failure exit.
[[noreturn]] void failUnsafeEntryName(const char* name);

/// "Error, couldn't unpack file to target path.: <reason>" on standard error,
/// then the failure exit.
[[noreturn]] void failUnpack(int error);
