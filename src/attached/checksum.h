#pragma once

// The checksum of the attached data: the 64-bit xxHash (seed 0), computed by
// the packer and kept in the package settings, and again by the launcher as
// its walk passes the bytes. The launcher feeds it whole 32-byte stripes as
// it goes and the last bytes at the end; the packer does the same from the
// file. It catches changed bytes of a damaged launcher file; it is not a
// defence against someone who can rewrite the file, settings included.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

inline constexpr size_t kChecksumStripe = 32;

struct ChecksumState {
    uint64_t lanes[4];
    uint64_t length;  // bytes of whole stripes taken so far
};

namespace checksum_detail {

inline constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
inline constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
inline constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
inline constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
inline constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

inline uint64_t rotateLeft(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

inline uint64_t read64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

inline uint64_t read32(const unsigned char* bytes) {
    return static_cast<uint64_t>(bytes[0]) | static_cast<uint64_t>(bytes[1]) << 8 |
           static_cast<uint64_t>(bytes[2]) << 16 | static_cast<uint64_t>(bytes[3]) << 24;
}

inline uint64_t round(uint64_t lane, uint64_t input) {
    lane += input * kPrime2;
    return rotateLeft(lane, 31) * kPrime1;
}

inline uint64_t mergeLane(uint64_t hash, uint64_t lane) {
    hash ^= round(0, lane);
    return hash * kPrime1 + kPrime4;
}

}  // namespace checksum_detail

inline ChecksumState startChecksum() {
    using namespace checksum_detail;
    return {{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1}, 0};
}

/// Takes count bytes, a multiple of the stripe, that follow what was taken.
inline void addStripes(ChecksumState& state, const unsigned char* bytes, size_t count) {
    using checksum_detail::read64;
    using checksum_detail::round;
    uint64_t lane0 = state.lanes[0];
    uint64_t lane1 = state.lanes[1];
    uint64_t lane2 = state.lanes[2];
    uint64_t lane3 = state.lanes[3];
    for (size_t at = 0; at + kChecksumStripe <= count; at += kChecksumStripe) {
        lane0 = round(lane0, read64(bytes + at));
        lane1 = round(lane1, read64(bytes + at + 8));
        lane2 = round(lane2, read64(bytes + at + 16));
        lane3 = round(lane3, read64(bytes + at + 24));
    }
    state.lanes[0] = lane0;
    state.lanes[1] = lane1;
    state.lanes[2] = lane2;
    state.lanes[3] = lane3;
    state.length += count - count % kChecksumStripe;
}

/// The checksum, once the last bytes (fewer than a stripe) are added.
inline uint64_t finishChecksum(const ChecksumState& state, const unsigned char* tail,
                               size_t tailLength) {
    using namespace checksum_detail;
    uint64_t hash;
    if (state.length >= kChecksumStripe) {
        hash = rotateLeft(state.lanes[0], 1) + rotateLeft(state.lanes[1], 7) +
               rotateLeft(state.lanes[2], 12) + rotateLeft(state.lanes[3], 18);
        for (uint64_t lane : state.lanes) {
            hash = mergeLane(hash, lane);
        }
    } else {
        hash = kPrime5;
    }
    hash += state.length + tailLength;
    size_t at = 0;
    for (; at + 8 <= tailLength; at += 8) {
        hash ^= round(0, read64(tail + at));
        hash = rotateLeft(hash, 27) * kPrime1 + kPrime4;
    }
    if (at + 4 <= tailLength) {
        hash ^= read32(tail + at) * kPrime1;
        hash = rotateLeft(hash, 23) * kPrime2 + kPrime3;
        at += 4;
    }
    for (; at < tailLength; ++at) {
        hash ^= tail[at] * kPrime5;
        hash = rotateLeft(hash, 11) * kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

/// The checksum of count bytes in one go.
inline uint64_t checksumOf(const unsigned char* bytes, size_t count) {
    ChecksumState state = startChecksum();
    const size_t striped = count - count % kChecksumStripe;
    addStripes(state, bytes, striped);
    return finishChecksum(state, bytes + striped, count - striped);
}
