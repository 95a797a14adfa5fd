#pragma once

// The stored variant of the attached data ("ZEX"), which the Linux launcher
// carries: byte-string names with slash separators, a flags byte per entry,
// regular files and symbolic links, all read through a bounded cursor over the
// linked array.

#include <stddef.h>
#include <stdio.h>

#include "attached/entry_walk.h"

/// A read position over the attached data; 0 <= position <= size always holds.
struct AttachedDataCursor {
    const unsigned char* data;
    size_t size;
    size_t position;
};

struct StoredAttachedData : EntryWalkState<char> {
    using FileHandle = FILE*;
    static constexpr char kSeparator = '/';

    AttachedDataCursor cursor;

    void readName(char name[kEntryNameCapacity]);
    void readBytes(void* destination, size_t count);
    bool ensureDirectory(const char* path);
    void writeEntry(const char* targetPath);
    FileHandle openForWriting(const char* path);
    void writePiece(FileHandle file, const void* bytes, size_t count);
    void closeFile(FileHandle file);
};

/// Points the reader at data and reads the header: true for "ZEX". The reader
/// is left after the three header bytes whatever the outcome.
bool checkAttachedDataHeader(StoredAttachedData& attached, const unsigned char* data,
                             size_t size);

/// Unpacks every entry below runDirectory; execTarget receives the first
/// entry's target path and stays empty when there is no entry.
void unpackAttachedData(StoredAttachedData& attached, const char* runDirectory,
                        char execTarget[kTargetPathCapacity]);

/// Adds owner execute, and others execute when group read is set, to the open
/// file's mode: 0644 becomes 0745, 0600 becomes 0700.
void addExecutePermission(FILE* file);
