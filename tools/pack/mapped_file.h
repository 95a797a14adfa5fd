#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace pack {

/// A file of the source tree mapped for reading: only the pages that are
/// read take memory, so a large file costs no more than the bytes looked at.
class MappedFile {
  public:
    /// Maps path, which must still have the size that the scan found.
    MappedFile(const std::filesystem::path& path, uint64_t expectedSize);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const unsigned char> bytes() const { return {address_, size_}; }

  private:
    const unsigned char* address_ = nullptr;
    size_t size_ = 0;
};

}  // namespace pack
