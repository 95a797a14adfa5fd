#pragma once

// A prebuilt launcher file held in memory while the packer reads its headers
// and patches them: little-endian fields at file offsets, every access
// checked against the file's size, so that a damaged or foreign file ends
// with one line naming it instead of a read past the end.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

class ImageBytes {
  public:
    ImageBytes(std::vector<unsigned char> bytes, std::string name)
        : bytes_(std::move(bytes)), name_(std::move(name)) {}

    uint64_t size() const { return bytes_.size(); }
    const std::string& name() const { return name_; }
    std::span<const unsigned char> all() const { return bytes_; }

    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(read(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return static_cast<uint32_t>(read(offset, 4)); }
    uint64_t u64(uint64_t offset) const { return read(offset, 8); }

    void setU16(uint64_t offset, uint16_t value) { write(offset, 2, value); }
    void setU32(uint64_t offset, uint32_t value) { write(offset, 4, value); }
    void setU64(uint64_t offset, uint64_t value) { write(offset, 8, value); }

    /// count bytes from offset; throws unless they lie inside the file.
    std::span<const unsigned char> range(uint64_t offset, uint64_t count) const;
    std::span<unsigned char> mutableRange(uint64_t offset, uint64_t count);

    /// Throws "'<name>' is not a usable launcher file: <problem>".
    [[noreturn]] void fail(const std::string& problem) const;

  private:
    uint64_t read(uint64_t offset, unsigned width) const;
    void write(uint64_t offset, unsigned width, uint64_t value);
    void check(uint64_t offset, uint64_t count) const;

    std::vector<unsigned char> bytes_;
    std::string name_;
};

/// value rounded up to a multiple of alignment (a power of two, or 0 and 1
/// for none).
inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) & ~(alignment - 1);
}

/// Appends value as width little-endian bytes.
inline void appendLittleEndian(std::vector<unsigned char>& out, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

}  // namespace pack
