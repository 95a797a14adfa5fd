#pragma once

// The stored variants of the attached data, which the Linux launcher
// carries: "ZEX" (a flags byte per entry: regular files and symbolic links)
// and "ZEZ", the faithful one (modes, modification times, directories and
// hard links as well; attached/format.h). Both have byte-string names with
// slash separators, read through a bounded cursor over the mapped attached
// data, and one walk.
//
// Everything is created relative to descriptors of directories that the walk
// made itself below the run directory (directory_cache.h): nothing is written
// through a symbolic link, and a name never reaches above the run directory.
// File data goes from the mapped attached data straight into the file, and
// the walk takes the checksum of the attached data as it passes the bytes.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "attached/checksum.h"
#include "attached/directory_cache.h"
#include "attached/entry_walk.h"

/// A read position over the attached data; 0 <= position <= size always holds.
struct AttachedDataCursor {
    const unsigned char* data;
    size_t size;
    size_t position;
};

struct StoredAttachedData {
    static constexpr char kSeparator = '/';
    static constexpr EntryNameRules<char> kNameRules{kSeparator, ""};

    char name[kEntryNameCapacity];
    /// A symbolic link's target, or the earlier entry that a hard link names.
    char linkTarget[kEntryNameCapacity];
    char targetPath[kTargetPathCapacity];
    AttachedDataCursor cursor;
    /// kStoredVariant or kFaithfulVariant.
    unsigned char variant;
    DirectoryCache directories;
    /// The mode a new regular file gets, as the umask leaves it, and the one
    /// that the execute flag asks for.
    mode_t fileMode;
    mode_t executableMode;
    mode_t umask;
    /// What the attached data's checksum must come to.
    uint64_t expectedChecksum;
    ChecksumState checksum;
    size_t checksummedUpTo;

    void readName(char name[kEntryNameCapacity]);
    [[noreturn]] void failUnsafeName(const char* unsafe);
    void writeEntry(const char* targetPath);
};

/// Points the reader at data and reads the header: true for "ZEX" and "ZEZ".
/// The reader is left after the three header bytes whatever the outcome.
bool checkAttachedDataHeader(StoredAttachedData& attached, const unsigned char* data, size_t size);

/// Unpacks every entry below the run directory, open as runDirectoryDescriptor
/// and named runDirectory (target paths and messages use the name, the
/// calls only the descriptor). execTarget receives the first entry's target
/// path and stays empty when there is no entry. Before it returns, the
/// checksum of all of the attached data must be expectedChecksum, or the run
/// ends as damaged.
void unpackAttachedData(StoredAttachedData& attached, int runDirectoryDescriptor,
                        const char* runDirectory, uint64_t expectedChecksum,
                        char execTarget[kTargetPathCapacity]);

/// The first entry's target path below runDirectory, into execTarget,
/// reading its name only: for a run directory that holds the files already.
void findFirstEntry(StoredAttachedData& attached, const char* runDirectory,
                    char execTarget[kTargetPathCapacity]);

/// The permission rule of the execute flag: owner execute, and others
/// execute when group read is set. 0644 becomes 0745, 0600 becomes 0700.
mode_t executableModeOf(mode_t mode);
