#pragma once

// What a source directory holds, as the packer sees it: every regular file
// and symbolic link below it, named by its relative path, and for the
// faithful variant its directories and hard links too.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

enum class EntryKind { RegularFile, SymbolicLink, Directory, HardLink };

struct SourceEntry {
    std::string name;  ///< relative path with '/' separators, bytes as on disk
    EntryKind kind = EntryKind::RegularFile;
    std::filesystem::path contentPath;  ///< the file whose bytes are packed
    uint64_t size = 0;
    bool executable = false;  ///< any execute bit set
    /// A symbolic link's target; a hard link's earlier entry.
    std::string linkTarget;
    unsigned mode = 0;  ///< permission, setuid, setgid and sticky bits (07777)
    int64_t modifiedSeconds = 0;
    uint32_t modifiedNanoseconds = 0;
    /// Which file it is, to find hard links: device and inode of a regular
    /// file with more than one name, otherwise zero.
    uint64_t device = 0;
    uint64_t inode = 0;
};

enum class LinkHandling {
    KeepAsLinks,       ///< a link is an entry of its own, never followed
    FollowInsideTree,  ///< a link becomes the regular file it points to below the root
};

enum class DirectoryHandling {
    ContentsOnly,  ///< directories only contribute their contents
    AsEntries,     ///< every directory is an entry too, after its contents
};

/// Every regular file and symbolic link below root, and with AsEntries every
/// directory, in byte-wise order of their names (with AsEntries: siblings in
/// byte-wise order, each directory after everything below it). Throws
/// PackError for special files, unreadable directories and, when following
/// links, for links that do not end at a regular file inside root.
std::vector<SourceEntry> scanSourceTree(
    const std::filesystem::path& root, LinkHandling links,
    DirectoryHandling directories = DirectoryHandling::ContentsOnly);

/// Turns every later name of a regular file that an earlier entry already
/// holds (the same device and inode) into a hard link to that entry.
void markHardLinks(std::vector<SourceEntry>& entries);

/// The --entry value as the name of an entry: "." components and repeated
/// separators dropped, so that "./bin//app" is "bin/app". Refuses an empty or
/// absolute name, a ".." component and a trailing "/".
std::string normalisedEntryName(std::string_view name);

/// Moves the entry named entryName to the front, keeping the others in order.
/// Throws PackError when there is no such entry.
void putEntryFirst(std::vector<SourceEntry>& entries, std::string_view entryName);

}  // namespace pack
