#include "attached/compressed_variant.h"

#include <stdint.h>

#include "attached/compressed_stream.h"
#include "naming/naming_windows.h"
#include "run/fatal_stop.h"
#include "run/windows/messages.h"

namespace {

bool isDrivePath(const WideChar* path) {
    return path[0] != 0 && path[1] == ':' && path[2] == 0;
}

/// The home directory becomes the first memo entry, so the upward walk stops
/// there and never asks the system to create it.
void rememberHomeDirectory(CreatedDirectoryMemo<WideChar>& memo) {
    static constexpr AsciiLiteral<WideChar, 7> homeSpec("{HOME}");
    WideChar home[kTargetPathCapacity];
    if (!expandSpec(home, homeSpec.text, kTargetPathCapacity)) {
        failExpandSpec(homeSpec.text);
    }
    memoRemember(memo, home);
}

}  // namespace

void CompressedAttachedData::readName(WideChar text[kEntryNameCapacity]) {
    for (size_t i = 0; i < kEntryNameCapacity; ++i) {
        unsigned char unit[2];
        readExact(unit, sizeof unit);
        text[i] = static_cast<WideChar>(unit[0] | unit[1] << 8);
        if (text[i] == 0) {
            return;
        }
    }
    fatalStopWithMessage("Error, attached data holds a name of 1024 characters or more.");
}

void CompressedAttachedData::failUnsafeName(const WideChar* unsafe) {
    failUnsafeEntryName(unsafe);
}

void CompressedAttachedData::readBytes(void* destination, size_t count) {
    readExact(destination, count);
}

bool CompressedAttachedData::ensureDirectory(const WideChar* path) {
    if (createdDirectories.count == 0) {
        rememberHomeDirectory(createdDirectories);
    }
    if (memoContains(createdDirectories, path)) {
        return true;
    }
    if (isDrivePath(path)) {
        return true;  // a drive root is never created, nor remembered
    }
    // Any existing path counts, a file too: the entry below it then fails to open.
    WideChar extended[kExtendedPathCapacity];
    makeExtendedLengthPath(path, extended, kExtendedPathCapacity);
    if (!win32::createDirectory(extended) && win32::lastError() != win32::kErrorAlreadyExists) {
        return false;
    }
    memoRemember(createdDirectories, path);
    return true;
}

void CompressedAttachedData::writeEntry(const WideChar* path) {
    uint64_t size = readEntrySize(*this);
    writeRegularFile(*this, path, size, [](FileHandle) {});
}

win32::FileHandle CompressedAttachedData::openForWriting(const WideChar* path) {
    FileHandle file = nullptr;
    // Paths past MAX_PATH work in the extended-length form only; messages
    // show the path as the run has it.
    WideChar extended[kExtendedPathCapacity];
    makeExtendedLengthPath(path, extended, kExtendedPathCapacity);
    if (!win32::createFileForWriting(extended, &file)) {
        failOpenForWriting(path);
    }
    return file;
}

void CompressedAttachedData::writePiece(FileHandle file, const void* bytes, size_t count) {
    unsigned long written = 0;
    bool succeeded = win32::writeFile(file, bytes, static_cast<unsigned long>(count), &written);
    if (!succeeded) {
        failUnpack(win32::lastError());
    }
    // A short count reported as success would leave a silently truncated
    // file. The system set no error for it, so it reads as a write fault.
    if (written != count) {
        failUnpack(win32::kErrorWriteFault);
    }
}

void CompressedAttachedData::closeFile(FileHandle file) {
    win32::closeHandle(file);
}

bool checkAttachedDataHeader(const unsigned char* data, size_t size) {
    return hasAttachedDataHeader(data, size, kCompressedVariant);
}
