#pragma once

// Writing an output file at offsets: the launcher writers put each piece
// where its format says, and attached data streams in through a large buffer
// rather than being held whole.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "byte_sink.h"

namespace pack {

/// A file opened for writing at offsets; every failure throws PackError
/// naming it.
class OutputFile {
  public:
    /// Opens path, created if need be, and empties it.
    explicit OutputFile(const std::filesystem::path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void writeAt(uint64_t offset, std::span<const unsigned char> bytes);
    /// Sets the file's size, so that what was never written is a hole that
    /// reads as zeros, and closes it.
    void finish(uint64_t size);

  private:
    [[noreturn]] void fail(const char* what) const;

    std::filesystem::path path_;
    int descriptor_ = -1;
};

/// The bytes written to it land in the file from start on. They go out in
/// pieces of 8 MiB: from a 2 MiB boundary, the page cache then keeps them in
/// folios large enough for the kernel to map with huge pages (see
/// elf_launcher.h). A 2 MiB block of zeros at a 2 MiB boundary is left a
/// hole, so that a sparse file packs into a sparse one.
class RegionWriter final : public ByteSink {
  public:
    /// Sees every piece as it goes out, at its offset, in order; every piece
    /// but the last is a whole 8 MiB.
    using PieceObserver = std::function<void(uint64_t offset, std::span<const unsigned char>)>;

    static constexpr size_t kPieceSize = 8 << 20;

    RegionWriter(OutputFile& file, uint64_t start, PieceObserver observer = {});

    /// Writes out what is left in the buffer; nothing may be written after.
    void finish();
    uint64_t start() const { return start_; }
    uint64_t end() const { return start_ + written(); }

  protected:
    void take(std::span<const unsigned char> bytes) override;

  private:
    void writeOut(std::span<const unsigned char> piece);

    OutputFile& file_;
    uint64_t start_;
    uint64_t flushed_ = 0;  // bytes already written out
    PieceObserver observer_;
    std::vector<unsigned char> buffer_;
};

}  // namespace pack
