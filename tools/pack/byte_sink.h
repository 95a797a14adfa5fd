#pragma once

// Where the format writers put attached data: a file, the place in a
// launcher file that the attached data takes, a zstd frame, or nowhere but a
// count, which gives the length of what would be written.

#include <cstdint>
#include <filesystem>
#include <span>

#include "progress_line.h"

namespace pack {

class ByteSink {
  public:
    virtual ~ByteSink() = default;

    void write(std::span<const unsigned char> bytes) {
        if (!bytes.empty()) {
            take(bytes);
            written_ += bytes.size();
        }
    }
    void writeByte(unsigned char byte) { write({&byte, 1}); }

    /// The content of a file of the source tree, which must still have the
    /// size that the scan found; counted on the progress line.
    virtual void writeFile(const std::filesystem::path& path, uint64_t size,
                           ProgressLine& progress);

    uint64_t written() const { return written_; }

  protected:
    virtual void take(std::span<const unsigned char> bytes) = 0;
    /// For sinks that count bytes without being given them.
    void countWithoutTaking(uint64_t count) { written_ += count; }

  private:
    uint64_t written_ = 0;
};

/// Counts what would be written, without reading the files' content.
class CountingSink final : public ByteSink {
  public:
    void writeFile(const std::filesystem::path&, uint64_t size, ProgressLine&) override {
        countWithoutTaking(size);
    }

  protected:
    void take(std::span<const unsigned char>) override {}
};

}  // namespace pack
