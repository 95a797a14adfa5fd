/*
 * Sums a PE checksum and writes a launcher's pieces around attached data that is already in the
 * file. The caller hands over that data's offset and its partial sum; each other piece is then
 * written and added to the sum, and the checksum goes in after the last piece, just before the
 * file's size is set.
 */
#include "launcher_output.h"

#include <stdexcept>

#include "little_endian.h"
#include "output_file.h"

namespace pack {

void PeChecksum::add(uint64_t offset, const unsigned char* bytes, uint64_t count) {
    // The words are summed as they are and their carries folded in at the
    // end: 64 bits hold the sum of 2^48 words.
    uint64_t i = 0;
    // A range may start or end in the middle of a word: bytes 0x12, 0x34 at offset 3 add 0x1200
    // and then 0x34.
    if (count > 0 && (offset & 1) != 0) {
        sum_ += uint64_t{bytes[0]} << 8;  // the high half of its word
        i = 1;
    }
    for (; i + 1 < count; i += 2) {
        sum_ += uint64_t{bytes[i]} | uint64_t{bytes[i + 1]} << 8;
    }
    if (i < count) {
        sum_ += bytes[i];
    }
}

uint32_t PeChecksum::finish(uint64_t fileLength) const {
    uint64_t sum = sum_;
    // One fold may carry again: 0x1FFFF becomes 0x10000 and then 1.
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + fileLength);
}

void writeLauncherPieces(const LauncherOutput& output, uint64_t attachedDataOffset,
                         PeChecksum attachedDataSum, OutputFile& file) {
    PeChecksum& checksum = attachedDataSum;
    for (const OutputPiece& piece : output.pieces) {
        if (piece.isAttachedData) {
            if (piece.offset != attachedDataOffset) {
                throw std::logic_error("the attached data went to another place than its layout's");
            }
            continue;
        }
        file.writeAt(piece.offset, piece.bytes);
        checksum.add(piece.offset, piece.bytes.data(), piece.bytes.size());
    }
    if (output.peChecksumOffset) {
        const uint32_t value = checksum.finish(output.size);
        file.writeAt(*output.peChecksumOffset, littleEndian32(value));
    }
    file.finish(output.size);
}

}  // namespace pack
