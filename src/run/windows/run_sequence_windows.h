#pragma once

// The run sequence of launcher-windows, over the Win32 seams so that it runs
// natively against the fake layer as well; wWinMain only hands it what the
// runtime library and the linked attached data provide.

#include <stddef.h>

#include "attached/package_settings.h"
#include "platform/wide_char.h"

/// The export of the packaged application DLL that the child role calls: the
/// argument count and vector as the runtime parsed them, and the DLL's path.
/// Its result is the child role's exit status.
using RunCode = int (*)(int argumentCount, WideChar** arguments, const WideChar* dllPath);

/// Decides the role and runs it; returns the exit status. The parent role
/// unpacks the attached data, starts the child and returns its exit code: the
/// child role of the same executable, which loads the first entry and returns
/// what run_code returns, or, when the settings say that the first entry is a
/// program, that program itself. Every reported failure ends the process with
/// status 2.
int runLauncher(int argumentCount, WideChar** arguments,
                const WindowsPackageSettings<WideChar>& settings, const unsigned char* attachedData,
                size_t attachedDataLength);

/// The first module of settings' external modules (the DLLs that the
/// application imports from outside the package) that this system cannot
/// load; null when all load or none is recorded.
const WideChar* firstMissingModule(const WindowsPackageSettings<WideChar>& settings);
