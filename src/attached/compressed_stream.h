#pragma once

// The byte source of the compressed variant: one zstd frame after the
// three header bytes, decoded front to back and only as far as the walk asks,
// through one fixed output buffer. One stream per process; it is opened once
// and, in the parent role, closed after the walk.

#include <stddef.h>

/// The output buffer's size, the value of ZSTD_DStreamOutSize(): one block.
inline constexpr size_t kStreamOutputSize = 131072;

/// Allocates the output buffer, creates the decoder with its default
/// parameters and sets the input over the bytes from offset 3 to totalLength
/// (frame, filler and trailer). "Error, couldn't allocate memory." and exit 2
/// when either allocation fails.
void openCompressedStream(const unsigned char* attachedData, size_t totalLength);

/// Copies exactly count decompressed bytes to destination. When they cannot
/// be produced (corrupt or cut frame, window over 2^27, checksum mismatch, a
/// read past the frame) writes "Error, couldn't decode attached data." to
/// standard output and exits with status 2.
void readExact(void* destination, size_t count);

/// Frees the decoder, then the output buffer.
void closeCompressedStream();
