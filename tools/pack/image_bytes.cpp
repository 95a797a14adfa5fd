/*
 * Reads and writes little-endian fields of a launcher held in memory. Each access goes through
 * check first, which ends in fail and a PackError when the range leaves the file.
 */
#include "image_bytes.h"

#include "pack_error.h"

namespace pack {

void ImageBytes::fail(const std::string& problem) const {
    throw PackError("'" + name_ + "' is not a usable launcher file: " + problem);
}

// Compares count with what remains after offset instead of adding the two, since a huge offset
// from a damaged header could make the sum wrap.
void ImageBytes::check(uint64_t offset, uint64_t count) const {
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
        fail("a header field lies beyond the end of the file");
    }
}

// Goes from the highest byte down: the bytes 34 12 give 0x12, then 0x1234.
uint64_t ImageBytes::read(uint64_t offset, unsigned width) const {
    check(offset, width);
    uint64_t value = 0;
    for (unsigned i = width; i > 0; --i) {
        value = (value << 8) | bytes_[offset + i - 1];
    }
    return value;
}

void ImageBytes::write(uint64_t offset, unsigned width, uint64_t value) {
    check(offset, width);
    for (unsigned i = 0; i < width; ++i) {
        bytes_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::span<const unsigned char> ImageBytes::range(uint64_t offset, uint64_t count) const {
    check(offset, count);
    return std::span(bytes_).subspan(offset, count);
}

// The span points into bytes_, so it must not be used after this object is moved from or
// destroyed.
std::span<unsigned char> ImageBytes::mutableRange(uint64_t offset, uint64_t count) {
    check(offset, count);
    return std::span(bytes_).subspan(offset, count);
}

}  // namespace pack
