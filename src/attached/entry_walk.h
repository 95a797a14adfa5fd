#pragma once

// The entry walk, one algorithm for both variants of the attached data. A
// variant derives from EntryWalkState<Char> and supplies:
//
//   static constexpr Char kSeparator;
//   static constexpr EntryNameRules<Char> kNameRules;
//   void readName(Char name[kEntryNameCapacity]);   // terminator included
//   [[noreturn]] void failUnsafeName(const Char* name);
//   void readBytes(void* destination, size_t count);  // exactly count bytes
//   bool ensureDirectory(const Char* path);
//   void writeEntry(const Char* targetPath);          // everything after the name
//   FileHandle openForWriting(const Char* path);      // ends the run on failure
//   void writePiece(FileHandle, const void* bytes, size_t count);
//   void closeFile(FileHandle);
//
// Every failure ends the process where it is found; nothing travels up.

#include <stddef.h>
#include <stdint.h>

#include "attached/directory_memo.h"
#include "attached/entry_names.h"
#include "attached/format.h"
#include "char_text.h"
#include "run/fatal_stop.h"

template <typename Char>
struct EntryWalkState {
    Char name[kEntryNameCapacity];
    Char targetPath[kTargetPathCapacity];
    unsigned char copyBuffer[kCopyPieceSize];
    CreatedDirectoryMemo<Char> createdDirectories;
};

/// True when the data starts with "ZE" and the build's own variant byte.
inline bool hasAttachedDataHeader(const unsigned char* data, size_t size, unsigned char variant) {
    return size >= kHeaderSize && data[0] == kAttachedMagic0 && data[1] == kAttachedMagic1 &&
           data[2] == variant;
}

/// Makes sure that every directory above path exists. The upward walk stops at
/// the first level that ensureDirectory accepts; on the way back down each
/// level is ensured once more. A directory that cannot be made is not reported
/// here: the file creation below it fails and reports. Written as a loop over
/// one buffer, so a deeply nested name cannot exhaust the stack.
template <class Variant, typename Char>
void createParentDirectories(Variant& variant, const Char* path) {
    Char directory[kTargetPathCapacity];
    if (!copyText(directory, kTargetPathCapacity, path)) {
        fatalStop("a target path");
    }
    auto cutAtLastSeparator = [&]() {
        // Position 0 is never examined: a leading separator is not a parent.
        for (size_t i = textLength(directory); i > 1; --i) {
            if (directory[i - 1] == Variant::kSeparator) {
                directory[i - 1] = 0;
                return true;
            }
        }
        return false;
    };
    auto undoLastCut = [&]() { directory[textLength(directory)] = Variant::kSeparator; };

    size_t levelsCut = 0;
    bool existingLevelFound = false;
    while (cutAtLastSeparator()) {
        ++levelsCut;
        if (variant.ensureDirectory(directory)) {
            existingLevelFound = true;
            break;
        }
    }
    if (existingLevelFound) {
        undoLastCut();
        --levelsCut;
    }
    for (; levelsCut > 0; --levelsCut) {
        variant.ensureDirectory(directory);
        undoLastCut();
    }
}

/// The run directory, one separator and the name; a path over 4095 characters
/// ends the run before anything of the entry is made.
template <typename Char>
void formTargetPath(Char targetPath[kTargetPathCapacity], const Char* runDirectory, Char separator,
                    const Char* name) {
    size_t directoryLength = textLength(runDirectory);
    size_t nameLength = textLength(name);
    if (directoryLength + 1 + nameLength + 1 > kTargetPathCapacity) {
        fatalStop("a target path");
    }
    for (size_t i = 0; i < directoryLength; ++i) {
        targetPath[i] = runDirectory[i];
    }
    targetPath[directoryLength] = separator;
    for (size_t i = 0; i <= nameLength; ++i) {
        targetPath[directoryLength + 1 + i] = name[i];
    }
}

/// Writes size bytes from the variant's source to a new file at targetPath,
/// in pieces of at most 32768 bytes through the one copy buffer. afterData
/// runs while the file is still open (the stored variant's permission change).
template <class Variant, typename Char, typename AfterData>
void writeRegularFile(Variant& variant, const Char* targetPath, uint64_t size,
                      AfterData afterData) {
    createParentDirectories(variant, targetPath);
    auto file = variant.openForWriting(targetPath);
    while (size > 0) {
        size_t piece = size < kCopyPieceSize ? static_cast<size_t>(size) : kCopyPieceSize;
        variant.readBytes(variant.copyBuffer, piece);
        variant.writePiece(file, variant.copyBuffer, piece);
        size -= piece;
    }
    afterData(file);
    variant.closeFile(file);
}

template <class Variant>
uint64_t readEntrySize(Variant& variant) {
    unsigned char bytes[8];
    variant.readBytes(bytes, sizeof bytes);
    return readLittleEndian64(bytes);
}

/// Writes every entry below runDirectory up to the end marker, and keeps the
/// first entry's target path in firstEntryPath. With firstNameOnly the walk
/// stops after the first name, reading no size and creating nothing.
template <class Variant, typename Char>
void unpackAttachedData(Variant& variant, const Char* runDirectory, bool firstNameOnly,
                        Char firstEntryPath[kTargetPathCapacity]) {
    for (;;) {
        variant.readName(variant.name);
        if (variant.name[0] == 0) {
            return;  // the end marker; the trailer after it is never read
        }
        // Changed bytes must not make a name that leaves the run directory.
        if (!isSafeEntryName(variant.name, Variant::kNameRules)) {
            variant.failUnsafeName(variant.name);
        }
        formTargetPath(variant.targetPath, runDirectory, Variant::kSeparator, variant.name);
        if (firstEntryPath[0] == 0) {
            copyText(firstEntryPath, kTargetPathCapacity, variant.targetPath);
            if (firstNameOnly) {
                return;
            }
        }
        variant.writeEntry(variant.targetPath);
    }
}
