#pragma once

// The file-system calls of the Linux launcher's walk and removal. Every name
// is one component relative to a directory descriptor, so no path is ever
// resolved again and nothing is reached through a symbolic link: directories
// are opened without following links, files are created new, never through
// a link. Each call returns what its system call returns: -1 with errno set
// on failure.
//
// The real layer (platform/linux/posix_files.cpp) makes the system calls
// directly and nothing else, so the removal may use it inside the signal
// handler. The fuzz targets put an in-memory model behind the same names.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

namespace posix {

/// What the walk and the removal need to know of a file.
struct FileStatus {
    unsigned mode;  ///< type and permission bits, as st_mode
    uint32_t owner;
    uint64_t device;
    uint64_t inode;
};

/// The entry types that the walk and the removal tell apart, as d_type.
inline constexpr unsigned char kUnknownType = 0;
inline constexpr unsigned char kDirectoryType = 4;

/// A directory entry as the kernel reports it; type as d_type.
struct DirectoryEntry {
    const char* name;
    unsigned char type;
};

/// A directory below directory, opened for reading; fails with ELOOP or
/// ENOTDIR where name is a link or not a directory.
int openDirectory(int directory, const char* name);
/// A directory by its path as the user gave it (links in it are followed),
/// as a place to make and remove entries in, not to read.
int openDirectoryPath(const char* path);
int makeDirectory(int directory, const char* name, mode_t mode);
/// A new regular file, open for writing; EEXIST when the name is taken.
int createFile(int directory, const char* name, mode_t mode);
ssize_t writeFile(int file, const void* bytes, size_t count);
int closeDescriptor(int descriptor);
int changeMode(int descriptor, mode_t mode);
/// Changes the mode of name, which is not followed if it is a link.
int changeModeAt(int directory, const char* name, mode_t mode);
int makeSymlink(const char* target, int directory, const char* name);
/// A second name for the file existingName below existingDirectory; a link
/// there is linked itself, not followed.
int makeHardLink(int existingDirectory, const char* existingName, int directory, const char* name);
/// Access and modification time of the open file, as futimens takes them.
int setTimes(int descriptor, const struct timespec times[2]);
/// The same for name below directory, which is not followed if it is a link.
int setTimesAt(int directory, const char* name, const struct timespec times[2]);
/// A second descriptor of the same open file, closed on exec.
int duplicateDescriptor(int descriptor);
/// Removes a directory entry: an empty directory when isDirectory, anything
/// else otherwise.
int removeEntry(int directory, const char* name, bool isDirectory);
/// The status of name below directory, or with an empty name of the
/// directory itself; links are not followed.
int statusOf(int directory, const char* name, FileStatus& status);
/// The identity of the mount that the open file lies on: the kernel's mount
/// id where it reports one, which tells bind mounts of one file system
/// apart, otherwise the device.
int mountOf(int descriptor, uint64_t& mount);

/// Makes the next readDirectory start from the directory's first record.
int rewindDirectory(int directory);
/// Reads the next records of an open directory into buffer; 0 at its end.
/// Walk them with nextDirectoryEntry.
ssize_t readDirectory(int directory, void* buffer, size_t size);
/// The record at offset in what readDirectory returned, and the offset of
/// the next one; false past the end.
bool nextDirectoryEntry(const void* buffer, size_t length, size_t& offset, DirectoryEntry& entry);

}  // namespace posix
