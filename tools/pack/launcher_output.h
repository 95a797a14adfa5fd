#pragma once

// A packed launcher as a list of pieces at file offsets: the prebuilt
// launcher's bytes, patched, and the attached data, which streams into the
// file first. The format writers (ELF, PE) decide where each piece goes;
// writing them out is the same for both.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pack {

struct OutputPiece {
    uint64_t offset = 0;
    /// The bytes of the piece; empty for the attached data.
    std::vector<unsigned char> bytes;
    bool isAttachedData = false;
};

struct LauncherOutput {
    /// In ascending, non-overlapping order of offset. What lies between two
    /// pieces is a hole in the file and reads as zeros.
    std::vector<OutputPiece> pieces;
    uint64_t size = 0;
    /// Where a PE checksum of the whole file goes once it is known.
    std::optional<uint64_t> peChecksumOffset;
};

class OutputFile;
class PeChecksum;

/// Writes the pieces to the file, but for the attached data, which the file
/// holds already at attachedDataOffset; for a PE file then its checksum, of
/// which attachedDataSum has the attached data's part. Sets the file's size.
void writeLauncherPieces(const LauncherOutput& output, uint64_t attachedDataOffset,
                         PeChecksum attachedDataSum, OutputFile& file);

/// The checksum of a PE file: its 16-bit little-endian words summed with the
/// carries folded in, plus the file's length. Bytes may be added in any order
/// and holes left out, as zeros add nothing; the checksum field itself must
/// read as zero when its bytes are added.
class PeChecksum {
  public:
    void add(uint64_t offset, const unsigned char* bytes, uint64_t count);
    uint32_t finish(uint64_t fileLength) const;

  private:
    uint64_t sum_ = 0;
};

}  // namespace pack
