#pragma once

// An output file that appears complete or not at all: everything is written
// to a staging file beside the destination, which is renamed over it only
// once the content is whole.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "byte_sink.h"
#include "output_file.h"

namespace pack {

class StagedOutput {
  public:
    /// Creates an empty staging file in the destination's directory.
    explicit StagedOutput(std::filesystem::path destination);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    const std::filesystem::path& stagingPath() const { return staging_; }

    /// Gives the staging file its final mode and renames it to the destination.
    void commit(mode_t mode);

  private:
    std::filesystem::path destination_;
    std::filesystem::path staging_;
    bool committed_ = false;
};

/// Writes bytes to a file from its start, counting them; every failure
/// throws PackError.
class ByteWriter final : public ByteSink {
  public:
    explicit ByteWriter(const std::filesystem::path& path);

    /// Writes out the rest and closes the file.
    void close();

  protected:
    void take(std::span<const unsigned char> bytes) override { region_.write(bytes); }

  private:
    OutputFile file_;
    RegionWriter region_;
};

/// Reads a whole file in pieces, checking that it still has the size that
/// was recorded when the tree was scanned.
class PieceReader {
  public:
    static constexpr size_t kPieceSize = 1 << 20;

    PieceReader(const std::filesystem::path& path, uint64_t expectedSize,
                size_t pieceSize = kPieceSize);
    ~PieceReader();
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    /// The next piece; empty once the whole file has been read.
    std::span<const unsigned char> next();

  private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    uint64_t remaining_;
    bool finished_ = false;
    std::vector<unsigned char> buffer_;
};

}  // namespace pack
