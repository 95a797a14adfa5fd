#pragma once

// The hold that a run keeps on its run directory for the whole run: a handle
// to the directory itself that shares everything but deletion, so that
// nobody can delete, rename or replace the directory meanwhile (the removal
// of the files in it is not hindered), and so that the sweep of a later
// launcher, which must open a directory for deletion, leaves it alone.
// Sharing binds only handles that ask for data access, so the hold asks to
// list the directory; the application can still make the run directory its
// working directory and open it as it likes, and other runs can hold the
// same directory. Besides: whether only the user can change a directory,
// and the rename that publishes a persistent run directory.

#include "platform/wide_char.h"
#include "platform/win32_files.h"

namespace win32 {

using DirectoryLock = void*;  // HANDLE

inline constexpr ErrorCode kErrorSharingViolation = 32;  // ERROR_SHARING_VIOLATION

/// CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES |
/// READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, no security attributes
/// (not inherited), OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS |
/// FILE_FLAG_OPEN_REPARSE_POINT): what lies at path itself, never what a
/// link there points to, and its attributes as the handle shows them. False,
/// see lastError, when it cannot be opened.
bool lockDirectory(const WideChar* path, DirectoryLock* lock, unsigned long* attributes);

/// The same with DELETE access too, for a directory that its run alone
/// holds and renames through the hold: nobody else can hold it or open it
/// for deletion meanwhile.
bool lockDirectoryToRename(const WideChar* path, DirectoryLock* lock, unsigned long* attributes);

/// CloseHandle of the lock.
void unlockDirectory(DirectoryLock lock);

/// Whether nobody but the user can change the directory at path (followed
/// where it is a link) or what it holds: its owner is the user, or the
/// Administrators group or the system, which can change anything anyway;
/// and its access list grants nobody else the right to write or add to it,
/// delete it or what it holds, or change its permissions or owner. False
/// too when its security cannot be read.
bool onlyUserCanChange(const WideChar* path);

/// Renames the directory that lock (from lockDirectoryToRename) holds to to
/// (extended-length form), never replacing what lies there; the lock holds
/// it under its new name. False, see lastError (kErrorAlreadyExists where
/// to is taken).
bool renameHeldDirectory(DirectoryLock lock, const WideChar* to);

}  // namespace win32
