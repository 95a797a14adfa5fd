#pragma once

// What the removal of the run directory needs: the shell's recursive delete,
// the attribute test between retries, the pause, and one lock so that the
// primary thread and the console handler thread never remove at once.

#include "platform/wide_char.h"

namespace win32 {

inline constexpr unsigned long kInvalidFileAttributes = 0xFFFFFFFF;  // INVALID_FILE_ATTRIBUTES
inline constexpr unsigned long kFileAttributeDirectory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY

/// SHFileOperationW with FO_DELETE, pFrom = pathList (paths, each with its
/// NUL, then one more NUL), an empty pTo and progress title, and FOF_SILENT |
/// FOF_NOCONFIRMATION | FOF_NOERRORUI: no dialog of any kind. The result is of
/// no use: the caller tests the attributes afterwards.
void deleteTree(const WideChar* pathList);

/// GetFileAttributesW; kInvalidFileAttributes when nothing is there.
unsigned long fileAttributes(const WideChar* path);

/// Sleep.
void pause(unsigned long milliseconds);

/// A process-wide exclusive lock that is ready without initialisation and
/// needs no heap (a statically initialised SRWLOCK).
void acquireRemovalLock();
void releaseRemovalLock();

}  // namespace win32
