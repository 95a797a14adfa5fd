#pragma once

#include <vector>

#include "byte_sink.h"
#include "source_tree.h"

namespace pack {

/// Writes the faithful variant ("ZEZ"): each entry as name, kind and what the
/// kind carries (mode, modification time, size and data, link target); the
/// end marker; the trailer. entries come from a scan with directories as
/// entries and hard links marked, the first entry a regular file.
void writeFaithfulBlob(const std::vector<SourceEntry>& entries, ByteSink& out,
                       ProgressLine& progress);

}  // namespace pack
