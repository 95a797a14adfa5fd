#pragma once

// Process-wide state of a Windows run. The primary thread writes the run
// directory's paths before it sets runDirectoryInUse, so the console
// control handler's thread, which reads them only once that is set, reads
// them complete; what both threads change afterwards is atomic.

#include <atomic>

#include "attached/compressed_variant.h"
#include "attached/format.h"
#include "naming/windows_paths.h"
#include "platform/wide_char.h"
#include "platform/win32_run_directory.h"
#include "run/windows/command_line.h"

/// The expanded spec, made a full path; no trailing backslash.
extern WideChar runDirectory[kFullPathCapacity];
/// The parent role's run directory in the extended-length form that the file
/// calls take.
extern WideChar runDirectoryExtended[kExtendedPathCapacity];
/// The parent role's hold on its run directory (run_directory_windows.h);
/// null before it is made and once let go.
extern std::atomic<win32::DirectoryLock> runDirectoryLock;
/// The first entry's target path: the packaged application, a run_code DLL
/// or a program.
extern WideChar applicationPath[kTargetPathCapacity];
/// Set once the parent role has made the run directory (in the child role
/// just before the walk): from then on every cleanupRun removes the run
/// directory. Never set for a persistent run directory that a run
/// published, and cleared, under the removal lock, once this run publishes
/// its own.
extern std::atomic<bool> runDirectoryInUse;
/// Set by the first cleanupRun: a run that is ending publishes nothing,
/// whatever its removal could not take away.
extern std::atomic<bool> runEnding;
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
