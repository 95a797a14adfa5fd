#pragma once

// Reads attached data back, entry by entry, checking everything the launcher
// relies on and everything the packer promises: header, names, sizes, the end
// marker, the filler, the trailer, and for the compressed variant the frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pack {

enum class BlobVariant { Stored, Compressed, Faithful };

struct BlobEntry {
    std::string name;         ///< UTF-8; backslash separators in the compressed variant
    unsigned char flags = 0;  ///< stored variant
    /// Faithful variant: kKindRegularFile, kKindSymbolicLink, kKindDirectory
    /// or kKindHardLink; 0 in the other variants.
    unsigned char kind = 0;
    unsigned mode = 0;            ///< faithful variant: files and directories
    int64_t modifiedSeconds = 0;  ///< faithful variant: all but hard links
    uint32_t modifiedNanoseconds = 0;
    uint64_t size = 0;  ///< regular files
    /// Symbolic links (stored variants); a hard link's earlier entry.
    std::string linkTarget;
};

/// Reads the whole blob, calling onEntry for each entry in order. Throws
/// PackError naming the first fault found.
BlobVariant readBlob(const std::filesystem::path& path,
                     const std::function<void(const BlobEntry&)>& onEntry);

/// Bytes of a file, from offset on.
struct FileRegion {
    uint64_t offset = 0;
    uint64_t length = 0;
};

/// The same for a blob that takes up only the region of the file (the
/// attached data of a launcher).
BlobVariant readBlob(const std::filesystem::path& path, const FileRegion& region,
                     const std::function<void(const BlobEntry&)>& onEntry);

/// text as `list` shows it, on one line and unambiguous: a newline, tab and
/// carriage return as \n, \t and \r, other control characters (below 0x20,
/// and 0x7F) as \xNN, a backslash as \\; where the backslash is the
/// separator (the compressed variant) it stays as it is.
std::string listed(std::string_view text, bool backslashIsSeparator);

/// One line of `list`, three fields separated by tabs: the flags ("x"
/// executable, "l" link, "-" not set) or in the faithful variant the kind
/// ("f", "l", "d", "h") and the mode in octal; the size, "-> " and the link
/// target, "=> " and a hard link's earlier entry, or "-" for a directory;
/// the name. Names and targets as listed() shows them.
std::string listLine(const BlobEntry& entry, bool compressed);

}  // namespace pack
