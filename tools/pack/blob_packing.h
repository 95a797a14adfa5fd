#pragma once

#include <filesystem>
#include <string>

#include "compressed_blob_writer.h"

namespace pack {

enum class Variant { Stored, Compressed, Faithful };

struct BlobRequest {
    std::filesystem::path sourceDirectory;
    std::string entry;  ///< relative name of the first entry
    Variant variant = Variant::Stored;
    int level = kDefaultCompressionLevel;  ///< compressed variant only
    /// Faithful variant: keeps setuid and setgid bits, which are otherwise
    /// dropped with a warning.
    bool keepSetuid = false;
    std::filesystem::path output;
};

/// Packs the source directory into attached data at request.output, entry
/// first. Throws PackError for bad input; output then stays untouched.
void packBlob(const BlobRequest& request);

}  // namespace pack
