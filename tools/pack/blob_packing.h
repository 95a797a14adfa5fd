#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "architecture.h"
#include "byte_sink.h"
#include "compressed_blob_writer.h"
#include "source_tree.h"

namespace pack {

enum class Variant { Stored, Compressed, Faithful };

struct BlobRequest {
    std::filesystem::path sourceDirectory;
    std::string entry;  ///< relative name of the first entry; "./" and "//" allowed
    Variant variant = Variant::Stored;
    int level = kDefaultCompressionLevel;  ///< compressed variant only
    /// Faithful variant: keeps setuid and setgid bits, which are otherwise
    /// dropped with a warning.
    bool keepSetuid = false;
    /// For a Linux launcher of this architecture: the entry must be a program
    /// of it or a script that names its interpreter (entry_check.h).
    std::optional<Architecture> entryArchitecture;
    std::filesystem::path output;  ///< packBlob only
    /// Descriptor of the progress line, or -1 for none (progress_line.h).
    int progressDescriptor = -1;
};

/// The source directory's entries as the variant packs them, entry first,
/// after every check that needs no more than the tree. Throws PackError.
std::vector<SourceEntry> scanPackage(const BlobRequest& request);

/// Writes the attached data of the scanned entries.
void writeBlob(const std::vector<SourceEntry>& entries, const BlobRequest& request, ByteSink& out,
               ProgressLine& progress);

/// How many bytes writeBlob writes for the stored variants, known before
/// any file is read.
uint64_t storedBlobLength(const std::vector<SourceEntry>& entries, const BlobRequest& request);

/// The regular files among the entries and their bytes, for the progress line.
struct ContentTotals {
    uint64_t files = 0;
    uint64_t bytes = 0;
};
ContentTotals contentTotals(const std::vector<SourceEntry>& entries);

/// Packs the source directory into attached data at request.output, entry
/// first. Throws PackError for bad input; output then stays untouched.
void packBlob(const BlobRequest& request);

}  // namespace pack
