#pragma once

#include <cstdint>
#include <vector>

#include "byte_sink.h"
#include "source_tree.h"

namespace pack {

inline constexpr int kDefaultCompressionLevel = 19;
/// The largest window a decoder with default limits accepts.
inline constexpr int kLargestWindowLog = 27;

/// The window the frame gets for this level and entry stream size: the
/// level's own choice, capped at 2^27 bytes.
int frameWindowLog(int level, uint64_t contentSize);

/// Refuses names that are not valid UTF-8, that hold a backslash (the
/// separator of the compressed variant), or that do not fit the launcher's
/// 1024-unit name buffer once converted to UTF-16.
void checkCompressedNames(const std::vector<SourceEntry>& entries);

/// Writes the compressed variant ("ZEY"): one zstd frame of the entry stream
/// with a content checksum and a window of at most 2^27 bytes, the 4-byte
/// filler and the trailer. The frame depends only on the entries and the
/// level, not on how many worker threads (0: one per core) compress it.
void writeCompressedBlob(const std::vector<SourceEntry>& entries, int level, ByteSink& out,
                         ProgressLine& progress, unsigned workers = 0);

}  // namespace pack
