#pragma once

// The command line that the parent role hands to the child role. The logic is
// free of Win32 calls so that it builds and is tested on every system; the run
// sequence supplies the split arguments and the module path.

#include <stddef.h>

#include "platform/wide_char.h"

/// Characters of the child's command line, the terminating NUL included: the
/// line itself holds at most 32768.
inline constexpr size_t kChildCommandLineCapacity = 32769;

/// Empties commandLine (kChildCommandLineCapacity characters) and writes the
/// count arguments into it, separated by single spaces, modulePath standing in
/// for element 0 (arguments[0] is never read). Each argument is written so
/// that the standard Windows splitting gives it back unchanged, an empty one
/// as "". A count of 0 or less leaves the line empty. A line that would pass 32768 characters, or a
/// null argument, is a fatal stop.
void buildChildCommandLine(WideChar* commandLine, const WideChar* modulePath,
                           const WideChar* const* arguments, int count);
