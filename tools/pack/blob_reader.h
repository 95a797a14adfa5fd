#pragma once

// Reads attached data back, entry by entry, checking everything the launcher
// relies on and everything the packer promises: header, names, sizes, the end
// marker, the filler, the trailer, and for the compressed variant the frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace pack {

enum class BlobVariant { Stored, Compressed };

struct BlobEntry {
    std::string name;  ///< UTF-8; backslash separators in the compressed variant
    unsigned char flags = 0;
    uint64_t size = 0;       ///< regular files
    std::string linkTarget;  ///< symbolic links (stored variant)
};

/// Reads the whole blob, calling onEntry for each entry in order. Throws
/// PackError naming the first fault found.
BlobVariant readBlob(const std::filesystem::path& path,
                     const std::function<void(const BlobEntry&)>& onEntry);

/// One line of `list`: flags, size or "-> target", name, separated by tabs.
std::string listLine(const BlobEntry& entry);

}  // namespace pack
