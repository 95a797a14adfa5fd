#include "attached/stored_variant.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <string.h>

#include "run/fatal_stop.h"
#include "run/linux/messages.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it with EINVAL
#endif

namespace {

// The walk trusts no size in the data: every read is checked against the
// total length that the build supplies, so a cut or corrupt blob ends the run
// with one line instead of reading past the array.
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

/// The walk reads the linked array once, front to back. Mapping all of it in
/// with one call spares the page fault that every few pages of file data
/// would cost. Only advice: a kernel or memory that refuses it changes nothing.
void prefaultAttachedData(const AttachedDataCursor& cursor) {
    auto start = reinterpret_cast<uintptr_t>(cursor.data);
    uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t alignedStart = start & ~(pageSize - 1);
    madvise(reinterpret_cast<void*>(alignedStart), cursor.size + (start - alignedStart),
            MADV_POPULATE_READ);
}

}  // namespace

void StoredAttachedData::readName(char text[kEntryNameCapacity]) {
    readTerminatedText(cursor, text);
}

void StoredAttachedData::readBytes(void* destination, size_t count) {
    if (count > bytesLeft(cursor)) {
        failTruncated();
    }
    memcpy(destination, cursor.data + cursor.position, count);
    cursor.position += count;
}

bool StoredAttachedData::ensureDirectory(const char* path) {
    if (memoContains(createdDirectories, path)) {
        return true;
    }
    // Any existing path counts, a file too: the entry below it then fails to open.
    if (access(path, F_OK) != 0 && mkdir(path, 0700) != 0) {
        return false;
    }
    memoRemember(createdDirectories, path);
    return true;
}

void StoredAttachedData::writeEntry(const char* path) {
    unsigned char flags = 0;
    readBytes(&flags, 1);
    if (flags & ENTRY_FLAG_SYMLINK) {
        readTerminatedText(cursor, name);  // the link's content
        createParentDirectories(*this, path);
        unlink(path);  // a file or link left from before; failure shows at symlink
        if (symlink(name, path) != 0) {
            failOpenForWriting(path);
        }
        return;
    }
    uint64_t size = readEntrySize(*this);
    writeRegularFile(*this, path, size, [&](FILE* file) {
        if (flags & ENTRY_FLAG_EXECUTABLE) {
            addExecutePermission(file);
        }
    });
}

FILE* StoredAttachedData::openForWriting(const char* path) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        failOpenForWriting(path);
    }
    // Pieces arrive whole: unbuffered, each goes out in one write, with no
    // stdio buffer to fill and flush and no fstat to size one.
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

void StoredAttachedData::writePiece(FILE* file, const void* bytes, size_t count) {
    if (fwrite(bytes, 1, count, file) != count) {
        failUnpack();
    }
}

void StoredAttachedData::closeFile(FILE* file) {
    if (fclose(file) != 0) {
        failUnpack();
    }
}

void addExecutePermission(FILE* file) {
    int descriptor = fileno(file);
    struct stat status {};
    if (fstat(descriptor, &status) == -1) {
        // There is no mode to build on, so none is applied.
        printErrnoMessage("fstat", errno);
        return;
    }
    mode_t mode = status.st_mode | S_IXUSR;
    if (status.st_mode & S_IRGRP) {
        mode |= S_IXOTH;
    }
    if (fchmod(descriptor, mode) == -1) {
        printErrnoMessage("fchmod", errno);
    }
}

bool checkAttachedDataHeader(StoredAttachedData& attached, const unsigned char* data, size_t size) {
    attached.cursor = {data, size, size < kHeaderSize ? size : kHeaderSize};
    return hasAttachedDataHeader(data, size, kStoredVariant);
}

void unpackAttachedData(StoredAttachedData& attached, const char* runDirectory,
                        char execTarget[kTargetPathCapacity]) {
    prefaultAttachedData(attached.cursor);
    unpackAttachedData(attached, runDirectory, false, execTarget);
}
