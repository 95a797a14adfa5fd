#pragma once

// Compressed attached data built in memory for the tests: frames written by
// hand (raw blocks, any window descriptor) or by libzstd, entry streams of
// UTF-16LE names, and the "ZEY" header, filler and trailer around a frame.

#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

inline void appendLittleEndian64(Bytes& to, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        to.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

/// A frame of raw blocks: no content size, no checksum, the given window
/// descriptor (0x00 is 1 KiB, 0x38 the 128 KiB that a full block needs, 0x88
/// is 2^27 bytes).
inline Bytes rawBlockFrame(const Bytes& content, unsigned char windowDescriptor = 0x38) {
    Bytes frame{0x28, 0xB5, 0x2F, 0xFD, 0x00, windowDescriptor};
    size_t offset = 0;
    do {
        size_t size = std::min<size_t>(content.size() - offset, 131072);
        bool last = offset + size == content.size();
        uint32_t header = static_cast<uint32_t>(size << 3) | (last ? 1 : 0);  // raw block type 0
        frame.push_back(static_cast<unsigned char>(header));
        frame.push_back(static_cast<unsigned char>(header >> 8));
        frame.push_back(static_cast<unsigned char>(header >> 16));
        frame.insert(frame.end(), content.begin() + static_cast<long>(offset),
                     content.begin() + static_cast<long>(offset + size));
        offset += size;
    } while (offset < content.size());
    return frame;
}

inline Bytes compressedFrame(const Bytes& content, int level, bool checksum) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    Bytes frame(ZSTD_compressBound(content.size()));
    size_t size =
        ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) {
        abort();
    }
    frame.resize(size);
    return frame;
}

/// "ZEY", the frame and, as packed, the 4-byte filler and the trailer.
inline Bytes attachedData(const Bytes& frame, bool fillerAndTrailer = true) {
    Bytes data{'Z', 'E', 'Y'};
    append(data, frame);
    if (fillerAndTrailer) {
        append(data, {0, 0, 0, 0});
        appendLittleEndian64(data, data.size());
    }
    return data;
}

struct StreamEntry {
    std::u16string name;
    Bytes content;
};

inline void appendName(Bytes& stream, const std::u16string& name) {
    for (char16_t unit : name) {
        stream.push_back(static_cast<unsigned char>(unit & 0xFF));
        stream.push_back(static_cast<unsigned char>(unit >> 8));
    }
    stream.push_back(0);
    stream.push_back(0);
}

/// The entry stream: each name, size and content, then the end marker.
inline Bytes entryStream(const std::vector<StreamEntry>& entries) {
    Bytes stream;
    for (const StreamEntry& entry : entries) {
        appendName(stream, entry.name);
        appendLittleEndian64(stream, entry.content.size());
        append(stream, entry.content);
    }
    appendName(stream, u"");
    return stream;
}

/// Deterministic bytes that no compressor shrinks much.
inline Bytes noiseBytes(size_t size, uint32_t seed = 1) {
    Bytes bytes(size);
    for (unsigned char& byte : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = static_cast<unsigned char>(seed);
    }
    return bytes;
}

// The compressed worked example: run holding abc, and the empty d\x.
inline const Bytes kWorkedEntryStream{0x72, 0x00, 0x75, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x03, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64,
                                      0x00, 0x5C, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

/// Its 61 bytes as written by hand: one raw block, filler, trailer 53.
inline Bytes workedExampleBlob() {
    Bytes blob{0x5A, 0x45, 0x59, 0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x29, 0x01, 0x00};
    append(blob, kWorkedEntryStream);
    append(blob, {0x00, 0x00, 0x00, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    return blob;
}
