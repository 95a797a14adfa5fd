#pragma once

#include <stddef.h>
#include <stdint.h>

// The attached data: "ZE", the variant byte, the body, and an 8-byte
// little-endian trailer counting every byte before it. The walk never reads
// the trailer; it stops at the end marker, an empty name.

inline constexpr unsigned char kAttachedMagic0 = 'Z';
inline constexpr unsigned char kAttachedMagic1 = 'E';
inline constexpr unsigned char kStoredVariant = 'X';
inline constexpr unsigned char kCompressedVariant = 'Y';
inline constexpr size_t kHeaderSize = 3;
inline constexpr size_t kTrailerSize = 8;

inline constexpr unsigned char ENTRY_FLAG_EXECUTABLE = 0x01;
inline constexpr unsigned char ENTRY_FLAG_SYMLINK = 0x02;

inline constexpr size_t kEntryNameCapacity = 1024;  // 1023 characters and the terminator
inline constexpr size_t kTargetPathCapacity = 4096;
inline constexpr size_t kCopyPieceSize = 32768;
inline constexpr size_t kDirectoryMemoCapacity = 1024;

inline uint64_t readLittleEndian64(const unsigned char bytes[8]) {
    uint64_t value = 0;
    for (size_t i = 8; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}
