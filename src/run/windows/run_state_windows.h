#pragma once

// Process-wide state of a Windows run. The primary thread writes the paths
// before it registers the console control handler, so the handler thread
// reads them complete; what both threads change afterwards is atomic.

#include <atomic>

#include "attached/compressed_variant.h"
#include "attached/format.h"
#include "naming/windows_paths.h"
#include "platform/wide_char.h"
#include "run/windows/command_line.h"

/// The expanded spec, made a full path; no trailing backslash.
extern WideChar runDirectory[kFullPathCapacity];
/// The first entry's target path: the packaged application, a run_code DLL
/// or a program.
extern WideChar applicationPath[kTargetPathCapacity];
/// Set just before the entry walk begins and never cleared: from then on every
/// cleanupRun removes the run directory.
extern std::atomic<bool> runDirectoryInUse;
/// The launcher's module path for starting the child role: its application
/// name and element 0 of its command line.
inline constexpr size_t kLauncherModulePathCapacity = 4096;
extern WideChar launcherModulePath[kLauncherModulePathCapacity];
extern WideChar childCommandLine[kChildCommandLineCapacity];
/// True in a console-subsystem launcher: the child shares its console, and
/// with it Ctrl+C and Ctrl+Break, which it handles itself.
extern std::atomic<bool> childSharesConsoleEvents;
/// The entry walk's buffers and its created-directory memo, used by the
/// primary thread alone.
extern CompressedAttachedData compressedWalk;
