#pragma once

// The Windows build's fatal messages. All go to standard error; a wide text is
// printed where the line says '%ls'. Those that end the run do so through
// exitAfterFailure (run/fatal_stop.h), which removes a run directory that the
// parent role has made.

#include <stddef.h>

#include "platform/wide_char.h"
#include "platform/win32_files.h"

/// "message ([Error code] system text)" on standard error, the code as a signed
/// 32-bit decimal and the system's text without its trailing line ends.
void printWindowsError(const char* message, win32::ErrorCode code);

/// The same with the system text's inserts filled: "%1" (and "%1!...!")
/// becomes insert, the path the failed call was given, "%%" a "%". A text
/// that would pass the line's bound with the insert keeps "%1".
void printWindowsError(const char* message, win32::ErrorCode code, const WideChar* insert);

/// "messageStart 'module'messageEnd ([Error code] system text)", the
/// module named in the message, inserts filled with insert.
void printWindowsErrorNaming(const char* messageStart, const WideChar* module,
                             const char* messageEnd, win32::ErrorCode code, const WideChar* insert);

/// text (a system message) into filled (capacity units with the NUL), its
/// "%1" inserts (with or without a "!format!") replaced by insert and "%%" by
/// "%"; other inserts and escapes stay as they are. False, with filled
/// unusable, when the result does not fit.
bool fillMessageInserts(const WideChar* text, const WideChar* insert, WideChar* filled,
                        size_t capacity);

/// "Error, couldn't runtime expand spec '<spec>'." on standard error, then a
/// fatal stop.
[[noreturn]] void failExpandSpec(const WideChar* spec);

/// "Error, failed to open '<path>' for writing." on standard error, status 2.
[[noreturn]] void failOpenForWriting(const WideChar* targetPath);

/// "Error, attached data holds a name that is not a path below the run
/// directory: '<name>'." on standard error, status 2.
[[noreturn]] void failUnsafeEntryName(const WideChar* name);

/// printWindowsError with "Error, couldn't unpack file to target path." and
/// the code, then status 2.
[[noreturn]] void failUnpack(win32::ErrorCode code);
