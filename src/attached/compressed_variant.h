#pragma once

// The compressed variant of the attached data ("ZEY"), which the Windows
// launcher carries: the entry stream inside one zstd frame, UTF-16LE names
// with backslash separators, regular files only. Bytes come from the
// compressed stream, files and directories from the Win32 calls.

#include <stddef.h>

#include "attached/entry_walk.h"
#include "platform/wide_char.h"
#include "platform/win32_files.h"

struct CompressedAttachedData : EntryWalkState<WideChar> {
    using FileHandle = win32::FileHandle;
    static constexpr WideChar kSeparator = static_cast<WideChar>('\\');
    /// "/" and ":" would make another separator, a drive or a stream.
    static constexpr EntryNameRules<WideChar> kNameRules{kSeparator, "/:"};

    void readName(WideChar name[kEntryNameCapacity]);
    [[noreturn]] void failUnsafeName(const WideChar* unsafe);
    void readBytes(void* destination, size_t count);
    bool ensureDirectory(const WideChar* path);
    void writeEntry(const WideChar* targetPath);
    FileHandle openForWriting(const WideChar* path);
    void writePiece(FileHandle file, const void* bytes, size_t count);
    void closeFile(FileHandle file);
};

/// True when the attached data starts with "ZEY". The stream reads from
/// offset 3 whatever the outcome (openCompressedStream).
bool checkAttachedDataHeader(const unsigned char* data, size_t size);
