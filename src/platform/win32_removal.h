#pragma once

// What the removal of the run directory needs: handles that name one file
// or directory each, opened relative to the directory handle above them and
// never through a reparse point (a junction or symbolic link is opened as
// itself), the entries of a directory one at a time, deletion through the
// handle, the attribute test between retries, the pause, and one lock so
// that the primary thread and the console handler thread never remove at
// once. The sweep of stale run directories lists the temporary directory
// with the same entry reads.

#include "platform/wide_char.h"

namespace win32 {

inline constexpr unsigned long kInvalidFileAttributes = 0xFFFFFFFF;  // INVALID_FILE_ATTRIBUTES
inline constexpr unsigned long kFileAttributeReadOnly = 0x01;        // FILE_ATTRIBUTE_READONLY
inline constexpr unsigned long kFileAttributeDirectory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
inline constexpr unsigned long kFileAttributeNormal = 0x80;          // FILE_ATTRIBUTE_NORMAL
inline constexpr unsigned long kFileAttributeReparsePoint = 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT

using TreeHandle = void*;  // HANDLE

/// The longest name that a directory entry of the removal carries, in UTF-16
/// units: NTFS holds 255; a longer one is left where it is.
inline constexpr unsigned long kTreeEntryNameCapacity = 1024;

struct TreeEntry {
    WideChar name[kTreeEntryNameCapacity];  ///< not terminated
    unsigned long nameLength;
    unsigned long attributes;  ///< as the directory listing gives them
};

/// Opens the file or directory at path (extended-length form) itself, a
/// reparse point included, with the rights to list, change the attributes
/// of and delete it; its attributes as the handle shows them. False when it
/// cannot be opened.
bool openTreeRoot(const WideChar* path, TreeHandle* handle, unsigned long* attributes);

/// The same for the entry of directory called name; listing is asked for
/// only when directory is true.
bool openTreeEntry(TreeHandle parent, const WideChar* name, unsigned long nameLength,
                   bool directory, TreeHandle* handle, unsigned long* attributes);

/// Opens the directory at path (extended-length form) only to list it:
/// FILE_LIST_DIRECTORY, all sharing, no deletion asked for. Its entries come
/// from nextTreeEntry; closeTreeHandle closes it. False when it cannot be
/// opened.
bool openDirectoryListing(const WideChar* path, TreeHandle* handle);

/// The directory's next entry, "." and ".." included; false when it has no
/// more or cannot be read. The position lives in the handle.
bool nextTreeEntry(TreeHandle directory, TreeEntry* entry);

/// Sets the attributes (to take FILE_ATTRIBUTE_READONLY away); false on
/// failure.
bool setTreeAttributes(TreeHandle handle, unsigned long attributes);

/// Marks the file or directory for deletion when its handle closes; false
/// when the system refuses (a directory that is not empty, a file in use).
bool markTreeEntryDeleted(TreeHandle handle);

/// CloseHandle: a marked entry goes.
void closeTreeHandle(TreeHandle handle);

/// GetFileAttributesW; kInvalidFileAttributes when nothing is there.
unsigned long fileAttributes(const WideChar* path);

/// Sleep.
void pause(unsigned long milliseconds);

/// A process-wide exclusive lock that is ready without initialisation and
/// needs no heap (a statically initialised SRWLOCK). Every call above but
/// fileAttributes and pause is made while holding it: the entry reads share
/// one buffer.
void acquireRemovalLock();
void releaseRemovalLock();

}  // namespace win32
