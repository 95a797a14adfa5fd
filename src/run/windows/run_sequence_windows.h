#pragma once

// The run sequence of launcher-windows, over the Win32 seams so that it runs
// natively against the fake layer as well; wWinMain only hands it what the
// runtime library and the linked attached data provide.

#include <stddef.h>

#include "platform/wide_char.h"

/// The export of the packaged application DLL that the child role calls: the
/// argument count and vector as the runtime parsed them, and the DLL's path.
/// Its result is the child role's exit status.
using RunCode = int (*)(int argumentCount, WideChar** arguments, const WideChar* dllPath);

/// Decides the role and runs it; returns the exit status. The parent role
/// unpacks the attached data, starts the child role and returns its exit code;
/// the child role loads the first entry and returns what run_code returns.
/// Every reported failure ends the process with status 2.
int runLauncher(int argumentCount, WideChar** arguments, const unsigned char* attachedData,
                size_t attachedDataLength);
