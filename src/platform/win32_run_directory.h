#pragma once

// The hold that the parent role keeps on its run directory for the whole run:
// a handle to the directory itself that shares everything but deletion, so
// that nobody can delete, rename or replace the directory meanwhile (the
// removal of the files in it is not hindered), and so that the sweep of a
// later launcher, which must open a directory for deletion, leaves it alone.
// The handle asks for no access that sharing checks, so the application can
// still make the run directory its working directory and open it as it likes.

#include "platform/wide_char.h"
#include "platform/win32_files.h"

namespace win32 {

using DirectoryLock = void*;  // HANDLE

/// CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
/// no security attributes (not inherited), OPEN_EXISTING,
/// FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT): what lies at
/// path itself, never what a link there points to, and its attributes as the
/// handle shows them. False, see lastError, when it cannot be opened.
bool lockDirectory(const WideChar* path, DirectoryLock* lock, unsigned long* attributes);

/// CloseHandle of the lock.
void unlockDirectory(DirectoryLock lock);

}  // namespace win32
