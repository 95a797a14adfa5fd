#pragma once

// The checksum that the launcher verifies (src/attached/checksum.h), taken
// over attached data as it passes in pieces.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "attached/checksum.h"

namespace pack {

class AttachedDataChecksum {
  public:
    /// The next bytes; every piece but the last must be a whole number of
    /// stripes (kChecksumStripe).
    void add(std::span<const unsigned char> bytes) {
        if (!tail_.empty()) {
            throw std::logic_error("a piece of the attached data after a piece with a tail");
        }
        const size_t striped = bytes.size() - bytes.size() % kChecksumStripe;
        addStripes(state_, bytes.data(), striped);
        tail_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(striped), bytes.end());
    }

    uint64_t finish() const { return finishChecksum(state_, tail_.data(), tail_.size()); }

  private:
    ChecksumState state_ = startChecksum();
    std::vector<unsigned char> tail_;
};

}  // namespace pack
