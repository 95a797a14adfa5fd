// Plain system calls, nothing more: the removal uses these inside the signal
// handler, where only async-signal-safe calls may run.

#include "platform/posix_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace posix {

namespace {

// The parts of struct statx that are read here (the C libraries disagree on
// whether they declare it): stx_mask at 0, stx_mnt_id at 144 of 256 bytes.
constexpr unsigned kStatxMountId = 0x1000;  // STATX_MNT_ID, Linux 5.8
constexpr size_t kStatxSize = 256;
constexpr size_t kStatxMaskAt = 0;
constexpr size_t kStatxMountIdAt = 144;

// A getdents64 record: inode (8 bytes), offset (8), record length (2), type
// (1), then the name and its terminator.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kTypeAt = 18;
constexpr size_t kNameAt = 19;

}  // namespace

int openDirectory(int directory, const char* name) {
    return openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int openDirectoryPath(const char* path) {
    // Only a place to make the run directory in: it need not be readable.
    return open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int makeDirectory(int directory, const char* name, mode_t mode) {
    return mkdirat(directory, name, mode);
}

int createFile(int directory, const char* name, mode_t mode) {
    return openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

ssize_t writeFile(int file, const void* bytes, size_t count) {
    return write(file, bytes, count);
}

int closeDescriptor(int descriptor) {
    return close(descriptor);
}

int changeMode(int descriptor, mode_t mode) {
    return fchmod(descriptor, mode);
}

int changeModeAt(int directory, const char* name, mode_t mode) {
    // fchmodat cannot refuse to follow a link before Linux 6.6; the caller
    // has seen a directory there, and only the application could swap it.
    return fchmodat(directory, name, mode, 0);
}

int makeSymlink(const char* target, int directory, const char* name) {
    return symlinkat(target, directory, name);
}

int makeHardLink(int existingDirectory, const char* existingName, int directory, const char* name) {
    return linkat(existingDirectory, existingName, directory, name, 0);
}

int setTimes(int descriptor, const struct timespec times[2]) {
    return futimens(descriptor, times);
}

int setTimesAt(int directory, const char* name, const struct timespec times[2]) {
    return utimensat(directory, name, times, AT_SYMLINK_NOFOLLOW);
}

int duplicateDescriptor(int descriptor) {
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

int removeEntry(int directory, const char* name, bool isDirectory) {
    return unlinkat(directory, name, isDirectory ? AT_REMOVEDIR : 0);
}

int statusOf(int directory, const char* name, FileStatus& status) {
    struct stat buffer {};
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == 0 ? AT_EMPTY_PATH : 0);
    if (fstatat(directory, name, &buffer, flags) != 0) {
        return -1;
    }
    status = {buffer.st_mode, buffer.st_uid, buffer.st_dev, buffer.st_ino};
    return 0;
}

int mountOf(int descriptor, uint64_t& mount) {
    alignas(8) unsigned char buffer[kStatxSize] = {};
    const long result = syscall(SYS_statx, descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                                kStatxMountId, buffer);
    uint32_t mask = 0;
    memcpy(&mask, buffer + kStatxMaskAt, sizeof mask);
    if (result == 0 && (mask & kStatxMountId) != 0) {
        memcpy(&mount, buffer + kStatxMountIdAt, sizeof mount);
        if (mount != 0) {
            return 0;
        }
        // No mount has id 0: a layer in between (an emulator) claimed the
        // field without filling it in, and the device has to do.
    }
    // Older kernels: the device tells apart at least mounts of other file
    // systems. The high bit keeps the two kinds of identity apart.
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return -1;
    }
    mount = static_cast<uint64_t>(status.st_dev) | (uint64_t{1} << 63);
    return 0;
}

int rewindDirectory(int directory) {
    return lseek(directory, 0, SEEK_SET) == 0 ? 0 : -1;
}

ssize_t readDirectory(int directory, void* buffer, size_t size) {
    // The raw call: the C libraries disagree on the wrapper's types.
    return syscall(SYS_getdents64, directory, buffer, size);
}

bool nextDirectoryEntry(const void* buffer, size_t length, size_t& offset, DirectoryEntry& entry) {
    if (offset + kNameAt >= length) {
        return false;
    }
    const auto* record = static_cast<const char*>(buffer) + offset;
    unsigned short recordLength = 0;
    memcpy(&recordLength, record + kRecordLengthAt, sizeof recordLength);
    entry = {record + kNameAt, static_cast<unsigned char>(record[kTypeAt])};
    offset += recordLength;
    return true;
}

}  // namespace posix
