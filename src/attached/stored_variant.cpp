#include "attached/stored_variant.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_files.h"
#include "run/fatal_stop.h"
#include "run/linux/messages.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it with EINVAL
#endif

namespace {

/// File data goes out in pieces of this size: each is checksummed just
/// before the kernel copies it, while it is still in the processor's cache.
constexpr size_t kWritePiece = 256 * 1024;

// The walk trusts no size in the data: every read is checked against the
// total length that the packer recorded, so a cut or corrupt blob ends the
// run with one line instead of reading past the mapping.
[[noreturn]] void failTruncated() {
    fatalStopWithMessage("Error, attached data is truncated or corrupt.");
}

size_t bytesLeft(const AttachedDataCursor& cursor) {
    return cursor.size - cursor.position;
}

/// Reads a NUL-terminated byte string of at most 1023 bytes into text.
void readTerminatedText(AttachedDataCursor& cursor, char text[kEntryNameCapacity]) {
    const unsigned char* start = cursor.data + cursor.position;
    size_t limit = bytesLeft(cursor) < kEntryNameCapacity ? bytesLeft(cursor) : kEntryNameCapacity;
    const void* terminator = memchr(start, 0, limit);
    if (terminator == nullptr) {
        if (limit == kEntryNameCapacity) {
            fatalStopWithMessage(
                "Error, attached data holds a name or link target of 1024 bytes or more.");
        }
        failTruncated();
    }
    size_t length = static_cast<size_t>(static_cast<const unsigned char*>(terminator) - start);
    memcpy(text, start, length + 1);
    cursor.position += length + 1;
}

const unsigned char* takeBytes(AttachedDataCursor& cursor, size_t count) {
    if (count > bytesLeft(cursor)) {
        failTruncated();
    }
    const unsigned char* bytes = cursor.data + cursor.position;
    cursor.position += count;
    return bytes;
}

uint64_t readEntrySize(AttachedDataCursor& cursor) {
    return readLittleEndian64(takeBytes(cursor, 8));
}

/// The walk reads the mapped attached data once, front to back. Mapping all
/// of it in with one call spares the page fault that every few pages of
/// file data would cost. Only advice: a kernel that refuses it changes nothing.
void prefaultAttachedData(const AttachedDataCursor& cursor) {
    auto start = reinterpret_cast<uintptr_t>(cursor.data);
    uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t alignedStart = start & ~(pageSize - 1);
    madvise(reinterpret_cast<void*>(alignedStart), cursor.size + (start - alignedStart),
            MADV_POPULATE_READ);
}

/// Takes the whole stripes of the attached data up to end into the checksum.
void advanceChecksum(StoredAttachedData& attached, size_t end) {
    const size_t from = attached.checksummedUpTo;
    if (end <= from) {
        return;
    }
    const size_t count = (end - from) - (end - from) % kChecksumStripe;
    addStripes(attached.checksum, attached.cursor.data + from, count);
    attached.checksummedUpTo = from + count;
}

/// The checksum of all of the attached data, the trailer after the end marker
/// included, against the one that the packer recorded.
void verifyChecksum(StoredAttachedData& attached) {
    advanceChecksum(attached, attached.cursor.size);
    const uint64_t sum =
        finishChecksum(attached.checksum, attached.cursor.data + attached.checksummedUpTo,
                       attached.cursor.size - attached.checksummedUpTo);
    if (sum != attached.expectedChecksum) {
        fatalStopWithMessage(
            "Error, the launcher file is damaged: its attached data does not match the checksum "
            "it was packed with.");
    }
}

/// The offset of the last separator in name, or 0 for a name without one:
/// the length of its directory part.
size_t directoryPartLength(const char* name) {
    const char* separator = strrchr(name, '/');
    return separator == nullptr ? 0 : static_cast<size_t>(separator - name);
}

/// The descriptor of the directory of the entry called name and, in leaf,
/// its own name there. The descriptor is valid until the cache's next call.
int directoryOf(StoredAttachedData& attached, const char* name, const char* targetPath,
                const char*& leaf) {
    const size_t directoryLength = directoryPartLength(name);
    leaf = name + directoryLength + (directoryLength > 0 ? 1 : 0);
    const int directory = directoryDescriptor(attached.directories, name, directoryLength);
    if (directory == -1) {
        failOpenForWriting(targetPath, errno);
    }
    return directory;
}

struct FileTime {
    int64_t seconds;
    uint32_t nanoseconds;
};

unsigned readMode(AttachedDataCursor& cursor) {
    const unsigned char* bytes = takeBytes(cursor, 2);
    const unsigned mode = bytes[0] | static_cast<unsigned>(bytes[1]) << 8;
    if (mode > kModeBits) {
        failTruncated();
    }
    return mode;
}

FileTime readTime(AttachedDataCursor& cursor) {
    FileTime time{};
    time.seconds = static_cast<int64_t>(readLittleEndian64(takeBytes(cursor, 8)));
    time.nanoseconds = readLittleEndian32(takeBytes(cursor, 4));
    if (time.nanoseconds >= 1'000'000'000) {
        failTruncated();
    }
    return time;
}

/// The modification time that the entry was packed with; the access time
/// stays the moment of the unpack.
timespec* timesOf(const FileTime& time, timespec (&times)[2]) {
    times[0] = {0, UTIME_OMIT};
    times[1] = {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)};
    return times;
}

void writeSymbolicLink(StoredAttachedData& attached, const char* targetPath, const FileTime* time) {
    readTerminatedText(attached.cursor, attached.linkTarget);
    const char* leaf = nullptr;
    const int directory = directoryOf(attached, attached.name, targetPath, leaf);
    posix::removeEntry(directory, leaf, false);  // a file or link left from before
    if (posix::makeSymlink(attached.linkTarget, directory, leaf) != 0) {
        failOpenForWriting(targetPath, errno);
    }
    timespec times[2];
    if (time != nullptr && posix::setTimesAt(directory, leaf, timesOf(*time, times)) != 0) {
        failOpenForWriting(targetPath, errno);
    }
}

/// A new file for the entry: an entry of the same name written before it is
/// replaced; a directory there, or anything else in the way, is an error.
int createEntryFile(StoredAttachedData& attached, const char* targetPath, mode_t mode) {
    const char* leaf = nullptr;
    const int directory = directoryOf(attached, attached.name, targetPath, leaf);
    int file = posix::createFile(directory, leaf, mode);
    if (file == -1 && errno == EEXIST && posix::removeEntry(directory, leaf, false) == 0) {
        file = posix::createFile(directory, leaf, mode);
    }
    if (file == -1) {
        failOpenForWriting(targetPath, errno);
    }
    return file;
}

void writeAll(int file, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = posix::writeFile(file, bytes, count);
        if (written < 0) {
            failUnpack(errno);
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

/// A regular file with mode, and with time as its modification time where
/// one is given. The kernel applies the umask to the mode a file is created
/// with, and setuid, setgid and sticky bits only come with a change of mode
/// afterwards, which happens only where the mode asks for one of them.
void writeFileEntry(StoredAttachedData& attached, const char* targetPath, mode_t mode,
                    const FileTime* time) {
    uint64_t size = readEntrySize(attached.cursor);
    if (size > bytesLeft(attached.cursor)) {
        failTruncated();
    }
    const bool modeNeedsChange = (mode & ~mode_t{0777}) != 0 || (mode & attached.umask) != 0;
    const int file = createEntryFile(attached, targetPath, mode & 0777);
    while (size > 0) {
        const size_t piece = size < kWritePiece ? static_cast<size_t>(size) : kWritePiece;
        const unsigned char* bytes = takeBytes(attached.cursor, piece);
        advanceChecksum(attached, attached.cursor.position);
        writeAll(file, bytes, piece);
        size -= piece;
    }
    if (modeNeedsChange && posix::changeMode(file, mode) != 0) {
        printErrnoMessage("fchmod", errno);
    }
    timespec times[2];
    if (time != nullptr && posix::setTimes(file, timesOf(*time, times)) != 0) {
        failOpenForWriting(targetPath, errno);
    }
    if (posix::closeDescriptor(file) != 0) {
        failUnpack(errno);
    }
}

/// A directory's entry comes after everything below it: the directory is
/// there already unless it is empty, and its mode and time are final now.
void writeDirectory(StoredAttachedData& attached, const char* targetPath) {
    const unsigned mode = readMode(attached.cursor);
    const FileTime time = readTime(attached.cursor);
    const int directory =
        directoryDescriptor(attached.directories, attached.name, strlen(attached.name));
    if (directory == -1) {
        failOpenForWriting(targetPath, errno);
    }
    timespec times[2];
    if ((mode != kMadeDirectoryMode && posix::changeMode(directory, mode) != 0) ||
        posix::setTimes(directory, timesOf(time, times)) != 0) {
        failOpenForWriting(targetPath, errno);
    }
}

/// A second name for an earlier regular file of the package.
void writeHardLink(StoredAttachedData& attached, const char* targetPath) {
    readTerminatedText(attached.cursor, attached.linkTarget);
    if (!isSafeEntryName(attached.linkTarget, StoredAttachedData::kNameRules)) {
        failUnsafeEntryName(attached.linkTarget);
    }
    const char* existingLeaf = nullptr;
    // Its own descriptor: the cache's next call may close the one it lent.
    const int existingDirectory = posix::duplicateDescriptor(
        directoryOf(attached, attached.linkTarget, targetPath, existingLeaf));
    if (existingDirectory == -1) {
        failOpenForWriting(targetPath, errno);
    }
    const char* leaf = nullptr;
    const int directory = directoryOf(attached, attached.name, targetPath, leaf);
    int result = posix::makeHardLink(existingDirectory, existingLeaf, directory, leaf);
    if (result != 0 && errno == EEXIST && posix::removeEntry(directory, leaf, false) == 0) {
        result = posix::makeHardLink(existingDirectory, existingLeaf, directory, leaf);
    }
    const int error = errno;
    posix::closeDescriptor(existingDirectory);
    if (result != 0) {
        failOpenForWriting(targetPath, error);
    }
}

void writeFaithfulEntry(StoredAttachedData& attached, const char* targetPath) {
    switch (*takeBytes(attached.cursor, 1)) {
        case kKindRegularFile: {
            const mode_t mode = readMode(attached.cursor);
            const FileTime time = readTime(attached.cursor);
            writeFileEntry(attached, targetPath, mode, &time);
            return;
        }
        case kKindSymbolicLink: {
            const FileTime time = readTime(attached.cursor);
            writeSymbolicLink(attached, targetPath, &time);
            return;
        }
        case kKindDirectory:
            writeDirectory(attached, targetPath);
            return;
        case kKindHardLink:
            writeHardLink(attached, targetPath);
            return;
        default:
            failTruncated();
    }
}

}  // namespace

mode_t executableModeOf(mode_t mode) {
    mode_t executable = mode | S_IXUSR;
    if (mode & S_IRGRP) {
        executable |= S_IXOTH;
    }
    return executable;
}

void StoredAttachedData::readName(char text[kEntryNameCapacity]) {
    readTerminatedText(cursor, text);
}

void StoredAttachedData::failUnsafeName(const char* unsafe) {
    failUnsafeEntryName(unsafe);
}

void StoredAttachedData::writeEntry(const char* path) {
    if (variant == kFaithfulVariant) {
        writeFaithfulEntry(*this, path);
        return;
    }
    const unsigned char flags = *takeBytes(cursor, 1);
    if (flags & ENTRY_FLAG_SYMLINK) {
        writeSymbolicLink(*this, path, nullptr);
    } else {
        writeFileEntry(*this, path,
                       (flags & ENTRY_FLAG_EXECUTABLE) != 0 ? executableMode : fileMode, nullptr);
    }
}

bool checkAttachedDataHeader(StoredAttachedData& attached, const unsigned char* data, size_t size) {
    attached.cursor = {data, size, size < kHeaderSize ? size : kHeaderSize};
    attached.variant = size >= kHeaderSize ? data[2] : 0;
    return hasAttachedDataHeader(data, size, kStoredVariant) ||
           hasAttachedDataHeader(data, size, kFaithfulVariant);
}

void unpackAttachedData(StoredAttachedData& attached, int runDirectoryDescriptor,
                        const char* runDirectory, uint64_t expectedChecksum,
                        char execTarget[kTargetPathCapacity]) {
    prefaultAttachedData(attached.cursor);
    attached.umask = ::umask(0);
    ::umask(attached.umask);
    attached.fileMode = 0666 & ~attached.umask;
    attached.executableMode = executableModeOf(attached.fileMode);
    attached.expectedChecksum = expectedChecksum;
    attached.checksum = startChecksum();
    attached.checksummedUpTo = 0;
    startDirectoryCache(attached.directories, runDirectoryDescriptor);
    unpackAttachedData(attached, runDirectory, false, execTarget);
    closeDirectoryCache(attached.directories);
    verifyChecksum(attached);
}

void findFirstEntry(StoredAttachedData& attached, const char* runDirectory,
                    char execTarget[kTargetPathCapacity]) {
    unpackAttachedData(attached, runDirectory, true, execTarget);
}
