#pragma once

// What a source directory holds, as the packer sees it: every regular file
// and symbolic link below it, named by its relative path.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

enum class EntryKind { RegularFile, SymbolicLink };

struct SourceEntry {
    std::string name;  ///< relative path with '/' separators, bytes as on disk
    EntryKind kind = EntryKind::RegularFile;
    std::filesystem::path contentPath;  ///< the file whose bytes are packed
    uint64_t size = 0;
    bool executable = false;  ///< any execute bit set
    std::string linkTarget;   ///< symbolic links only
};

enum class LinkHandling {
    KeepAsLinks,       ///< a link is an entry of its own, never followed
    FollowInsideTree,  ///< a link becomes the regular file it points to below the root
};

/// Every regular file and symbolic link below root in byte-wise order of
/// their names. Directories only contribute their contents. Throws PackError
/// for special files, unreadable directories and, when following links, for
/// links that do not end at a regular file inside root.
std::vector<SourceEntry> scanSourceTree(const std::filesystem::path& root, LinkHandling links);

/// Refuses an --entry value that is empty, absolute, or has an empty, "." or
/// ".." component.
void checkRelativeName(std::string_view name);

/// Moves the entry named entryName to the front, keeping the others in order.
/// Throws PackError when there is no such entry.
void putEntryFirst(std::vector<SourceEntry>& entries, std::string_view entryName);

}  // namespace pack
