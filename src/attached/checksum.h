#pragma once

// The checksum of the attached data, computed by the packer and kept in the
// package settings, and again by the launcher as its walk passes the bytes.
// It catches changed bytes of a damaged launcher file; it is not a defence
// against someone who can rewrite the file, settings included.
//
// Eight 64-bit lanes take a 64-byte stripe at a time: each lane adds the
// product of the two halves of its word, keyed by the stripe's place in its
// block of 16, and its neighbour's word unchanged, so no input bit is lost;
// after each block the lanes are scrambled, so blocks count in order too. The lanes are independent
// and use only 32-bit multiplies, so the compiler keeps them in vector registers and the sum runs
// at memory speed: the walk can afford it on every byte. The launcher feeds whole stripes as it
// goes and the last bytes at the end; the packer does the same from the file.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

inline constexpr size_t kChecksumStripe = 64;

struct ChecksumState {
    uint64_t lanes[8];
    uint64_t length;  // bytes of whole stripes taken so far
};

namespace checksum_detail {

// The launchers and the packer run on little-endian processors only
// (x86-64, arm64), where a 64-bit load reads the bytes in this order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian loads");

inline constexpr uint64_t kInputKeys[8] = {
    0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x85EBCA77C2B2AE63ull,
    0x27D4EB2F165667C5ull, 0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x94D049BB133111EBull};
inline constexpr size_t kStripesPerScramble = 16;

/// splitmix64: a different key for each lane of each place in a block.
constexpr uint64_t mixedKey(uint64_t index) {
    uint64_t z = index * 0x9E3779B97F4A7C15ull + 0x6A09E667F3BCC908ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct StripeKeys {
    uint64_t keys[kStripesPerScramble][8];
    constexpr StripeKeys() : keys{} {
        for (size_t stripe = 0; stripe < kStripesPerScramble; ++stripe) {
            for (size_t lane = 0; lane < 8; ++lane) {
                keys[stripe][lane] = mixedKey(stripe * 8 + lane);
            }
        }
    }
};
inline constexpr StripeKeys kStripeKeys;
inline constexpr uint64_t kScrambleKeys[8] = {
    0xBF58476D1CE4E5B9ull, 0x2545F4914F6CDD1Dull, 0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full,
    0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull, 0x1D8E4E27C47D124Full};
inline constexpr uint64_t kScramblePrime = 0x9E3779B1u;
inline constexpr uint64_t kMergePrime = 0x9FB21C651E98DF25ull;

inline uint64_t read64(const unsigned char* bytes) {
    uint64_t value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

inline void takeStripe(uint64_t (&lanes)[8], const unsigned char* stripe,
                       const uint64_t (&keys)[8]) {
    for (size_t i = 0; i < 8; ++i) {
        const uint64_t word = read64(stripe + 8 * i);
        const uint64_t keyed = word ^ keys[i];
        lanes[i ^ 1] += word;
        lanes[i] += (keyed & 0xFFFFFFFFu) * (keyed >> 32);
    }
}

inline void scramble(uint64_t (&lanes)[8]) {
    for (size_t i = 0; i < 8; ++i) {
        uint64_t lane = lanes[i];
        lane ^= lane >> 47;
        lane ^= kScrambleKeys[i];
        lanes[i] = lane * kScramblePrime;
    }
}

__extension__ typedef unsigned __int128 Product128;  // GCC and clang on 64-bit targets

/// The 128-bit product of a and b, its halves folded into 64 bits.
inline uint64_t foldedProduct(uint64_t a, uint64_t b) {
    const Product128 product = static_cast<Product128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

}  // namespace checksum_detail

inline ChecksumState startChecksum() {
    using checksum_detail::kInputKeys;
    return {{kInputKeys[7], kInputKeys[6], kInputKeys[5], kInputKeys[4], kInputKeys[3],
             kInputKeys[2], kInputKeys[1], kInputKeys[0]},
            0};
}

/// Takes the whole stripes of count bytes that follow what was taken.
inline void addStripes(ChecksumState& state, const unsigned char* bytes, size_t count) {
    using namespace checksum_detail;
    uint64_t lanes[8];
    memcpy(lanes, state.lanes, sizeof lanes);
    uint64_t stripes = state.length / kChecksumStripe;
    for (size_t at = 0; at + kChecksumStripe <= count; at += kChecksumStripe) {
        takeStripe(lanes, bytes + at, kStripeKeys.keys[stripes % kStripesPerScramble]);
        if (++stripes % kStripesPerScramble == 0) {
            scramble(lanes);
        }
    }
    memcpy(state.lanes, lanes, sizeof lanes);
    state.length += count - count % kChecksumStripe;
}

/// The checksum, once the last bytes (fewer than a stripe) are added.
inline uint64_t finishChecksum(const ChecksumState& state, const unsigned char* tail,
                               size_t tailLength) {
    using namespace checksum_detail;
    uint64_t lanes[8];
    memcpy(lanes, state.lanes, sizeof lanes);
    if (tailLength > 0) {
        unsigned char last[kChecksumStripe] = {};
        memcpy(last, tail, tailLength);
        takeStripe(lanes, last,
                   kStripeKeys.keys[(state.length / kChecksumStripe) % kStripesPerScramble]);
    }
    scramble(lanes);
    const uint64_t length = state.length + tailLength;
    uint64_t hash = length * kMergePrime;
    for (size_t i = 0; i < 8; i += 2) {
        hash += foldedProduct(lanes[i] ^ kScrambleKeys[i], lanes[i + 1] ^ kInputKeys[i]);
    }
    hash ^= hash >> 33;
    hash *= kMergePrime;
    hash ^= hash >> 29;
    hash *= kInputKeys[2];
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
