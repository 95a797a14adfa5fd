#pragma once

#include <stddef.h>
#include <stdint.h>

// The attached data: "ZE", the variant byte, the body, and an 8-byte
// little-endian trailer counting every byte before it. The walk never reads
// the trailer; it stops at the end marker, an empty name.
//
// Every entry is its name (NUL-terminated), then what the variant says:
// - stored ('X') and compressed ('Y'): a flags byte; a symbolic link's
//   target (NUL-terminated), or a regular file's size (8 bytes) and data.
// - faithful ('Z'), the stored variant that keeps what a file system holds:
//   a kind byte, then
//     'f' regular file  mode (2), modification time (8 + 4), size (8), data
//     'l' symbolic link modification time (8 + 4), target (NUL-terminated)
//     'd' directory     mode (2), modification time (8 + 4)
//     'h' hard link     the name of an earlier regular file (NUL-terminated)
//   A mode is the permission bits with setuid, setgid and sticky (07777); a
//   time is seconds since 1970 (signed) and nanoseconds. A directory's entry
//   follows everything below it, so its time is set after its contents are
//   made; a directory without one is made with mode 0700.
// All numbers are little-endian.

inline constexpr unsigned char kAttachedMagic0 = 'Z';
inline constexpr unsigned char kAttachedMagic1 = 'E';
inline constexpr unsigned char kStoredVariant = 'X';
inline constexpr unsigned char kCompressedVariant = 'Y';
inline constexpr unsigned char kFaithfulVariant = 'Z';
inline constexpr size_t kHeaderSize = 3;
inline constexpr size_t kTrailerSize = 8;

inline constexpr unsigned char ENTRY_FLAG_EXECUTABLE = 0x01;
inline constexpr unsigned char ENTRY_FLAG_SYMLINK = 0x02;

inline constexpr unsigned char kKindRegularFile = 'f';
inline constexpr unsigned char kKindSymbolicLink = 'l';
inline constexpr unsigned char kKindDirectory = 'd';
inline constexpr unsigned char kKindHardLink = 'h';
inline constexpr unsigned kModeBits = 07777;

inline constexpr size_t kEntryNameCapacity = 1024;  // 1023 characters and the terminator
inline constexpr size_t kTargetPathCapacity = 4096;
inline constexpr size_t kCopyPieceSize = 32768;
inline constexpr size_t kDirectoryMemoCapacity = 1024;

inline uint32_t readLittleEndian32(const unsigned char bytes[4]) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline uint64_t readLittleEndian64(const unsigned char bytes[8]) {
    uint64_t value = 0;
    for (size_t i = 8; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}
