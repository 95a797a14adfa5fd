/*
 * Converts integers to and from little-endian byte arrays by shifting, so the result does not
 * depend on the host's byte order.
 */
#pragma once

#include <array>
#include <cstdint>

namespace pack {

inline std::array<unsigned char, 8> littleEndian64(uint64_t value) {
    std::array<unsigned char, 8> bytes{};
    for (auto& byte : bytes) {
        byte = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

inline std::array<unsigned char, 4> littleEndian32(uint32_t value) {
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

inline uint64_t fromLittleEndian64(const std::array<unsigned char, 8>& bytes) {
    uint64_t value = 0;
    // Goes from the last, most significant byte down: 0x34, 0x12 and six zeros give 0x1234.
    for (size_t i = bytes.size(); i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

}  // namespace pack
