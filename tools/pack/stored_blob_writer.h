#pragma once

#include <vector>

#include "byte_sink.h"
#include "source_tree.h"

namespace pack {

/// Refuses names and link targets that the launcher's 1024-byte name buffer
/// cannot hold.
void checkStoredLimits(const std::vector<SourceEntry>& entries);

/// Writes the stored variant ("ZEX"): each entry as name, flags, then size
/// and data or the link target; the end marker; the trailer.
void writeStoredBlob(const std::vector<SourceEntry>& entries, ByteSink& out,
                     ProgressLine& progress);

}  // namespace pack
