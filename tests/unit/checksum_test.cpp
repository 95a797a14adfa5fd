// The attached data's checksum: the same value however the bytes are fed in
// whole stripes, and a different one for every kind of change that a damaged
// file shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "attached/checksum.h"

namespace {

std::vector<unsigned char> sampleBytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    uint32_t state = 2463534242u;
    for (unsigned char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state);
    }
    return bytes;
}

/// The checksum fed in pieces of whole stripes, then the tail.
uint64_t inPieces(const std::vector<unsigned char>& bytes, size_t stripesPerPiece) {
    ChecksumState state = startChecksum();
    const size_t striped = bytes.size() - bytes.size() % kChecksumStripe;
    const size_t piece = stripesPerPiece * kChecksumStripe;
    for (size_t at = 0; at < striped; at += piece) {
        addStripes(state, bytes.data() + at, std::min(piece, striped - at));
    }
    return finishChecksum(state, bytes.data() + striped, bytes.size() - striped);
}

TEST(Checksum, PiecesOfWholeStripesGiveTheOneGoValue) {
    for (size_t size : {0, 1, 63, 64, 65, 1023, 1024, 1025, 70000}) {
        const std::vector<unsigned char> bytes = sampleBytes(size);
        const uint64_t whole = checksumOf(bytes.data(), bytes.size());
        for (size_t stripes : {1, 3, 16, 17}) {
            EXPECT_EQ(inPieces(bytes, stripes), whole) << size << " in pieces of " << stripes;
        }
    }
}

TEST(Checksum, EveryChangedBitChangesTheSum) {
    std::vector<unsigned char> bytes = sampleBytes(3 * 1024 + 17);
    const uint64_t original = checksumOf(bytes.data(), bytes.size());
    std::set<uint64_t> seen{original};
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            bytes[at] ^= static_cast<unsigned char>(1u << bit);
            EXPECT_TRUE(seen.insert(checksumOf(bytes.data(), bytes.size())).second)
                << "byte " << at << " bit " << bit;
            bytes[at] ^= static_cast<unsigned char>(1u << bit);
        }
    }
}

TEST(Checksum, MovedAddedAndDroppedBytesChangeTheSum) {
    const std::vector<unsigned char> bytes = sampleBytes(4096);
    const uint64_t original = checksumOf(bytes.data(), bytes.size());

    std::vector<unsigned char> swapped = bytes;  // two whole stripes trade places
    std::swap_ranges(swapped.begin(), swapped.begin() + 64, swapped.begin() + 128);
    EXPECT_NE(checksumOf(swapped.data(), swapped.size()), original);

    std::vector<unsigned char> wordsSwapped = bytes;  // two neighbouring words of a stripe
    std::swap_ranges(wordsSwapped.begin(), wordsSwapped.begin() + 8, wordsSwapped.begin() + 8);
    EXPECT_NE(checksumOf(wordsSwapped.data(), wordsSwapped.size()), original);

    std::vector<unsigned char> longer = bytes;  // a zero byte more, as a cut would not show
    longer.push_back(0);
    EXPECT_NE(checksumOf(longer.data(), longer.size()), original);
    EXPECT_NE(checksumOf(bytes.data(), bytes.size() - 1), original);

    const std::vector<unsigned char> zeros(4096, 0);  // all-zero data of two lengths differ
    EXPECT_NE(checksumOf(zeros.data(), 4096), checksumOf(zeros.data(), 4032));
}

}  // namespace
