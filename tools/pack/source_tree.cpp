/*
 * Walks a directory tree into a flat list of entries and offers the steps that reshape such a
 * list. A TreeScan goes down recursively, examines each name once without following it, and
 * appends an entry according to its kind; with directories as entries the walk itself fixes the
 * order, otherwise one sort at the end does. markHardLinks then relies on the identity recorded
 * during the scan and on the order of the list, since the first name it meets keeps the content.
 * putEntryFirst looks for an exact name, the form normalisedEntryName produces.
 */
#include "source_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <utility>

#include "pack_error.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

class TreeScan {
  public:
    TreeScan(const fs::path& root, LinkHandling links, DirectoryHandling directories)
        : root_(root), links_(links), directories_(directories) {
        // The resolved root is needed only to judge where followed links end; it stays empty when
        // links are kept.
        if (links_ == LinkHandling::FollowInsideTree) {
            std::error_code error;
            canonicalRoot_ = fs::canonical(root_, error);
            if (error) {
                throw PackError("cannot resolve " + quoted(root_.string()) + ": " +
                                error.message());
            }
        }
    }

    std::vector<SourceEntry> run() {
        std::error_code error;
        // A root that is missing or cannot be examined also yields false here, so it gets the same
        // message.
        if (!fs::is_directory(root_, error)) {
            throw PackError(quoted(root_.string()) + " is not a directory");
        }
        scanDirectory(root_, "");
        if (directories_ == DirectoryHandling::AsEntries) {
            return std::move(entries_);  // already in their order: see scanDirectory
        }
        // Sorted by whole names through an index, so that the sort moves
        // numbers rather than entries.
        std::vector<size_t> order(entries_.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Sorting siblings during the walk would not give this order: for a directory "a" holding
        // "x" and a file "a-b", whole names put "a-b" before "a/x", because '-' is a smaller byte
        // than '/'.
        std::sort(order.begin(), order.end(),
                  [this](size_t a, size_t b) { return entries_[a].name < entries_[b].name; });
        std::vector<SourceEntry> sorted;
        sorted.reserve(entries_.size());
        for (const size_t i : order) {
            sorted.push_back(std::move(entries_[i]));
        }
        return sorted;
    }

  private:
    /// With directories as entries, the scan gives the entries their order
    /// itself: siblings in byte-wise order of their names, and a directory
    /// after everything below it.
    void scanDirectory(const fs::path& directory, const std::string& prefix) {
        // All names are gathered before any is visited, because the iterator gives them in no
        // particular order and AsEntries needs them sorted before going down.
        std::vector<std::string> leaves;
        std::error_code error;
        fs::directory_iterator it(directory, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            leaves.push_back(it->path().filename().string());
        }
        // Reached both when the directory cannot be opened and when reading it fails midway;
        // either way the loop has ended, and a partial listing is never used.
        if (error) {
            throw PackError("cannot read directory " + quoted(directory.string()) + ": " +
                            error.message());
        }
        if (directories_ == DirectoryHandling::AsEntries) {
            std::sort(leaves.begin(), leaves.end());
        }
        for (const std::string& leaf : leaves) {
            addPath(directory / leaf, prefix.empty() ? leaf : prefix + "/" + leaf);
        }
    }

    /// One lstat per entry: its result gives the kind, the size, the mode,
    /// the time and the identity.
    void addPath(const fs::path& path, const std::string& name) {
        const struct stat status = examine(path);
        if (S_ISDIR(status.st_mode)) {
            scanDirectory(path, name);
            // Added after the recursion, so that a directory follows its contents. The root gets
            // no entry, as it never passes through here. Without AsEntries an empty directory
            // leaves no trace.
            if (directories_ == DirectoryHandling::AsEntries) {
                SourceEntry entry;
                entry.name = name;
                entry.kind = EntryKind::Directory;
                entry.contentPath = path;
                describe(status, entry);
                entries_.push_back(std::move(entry));
            }
        } else if (S_ISREG(status.st_mode)) {
            addRegularFile(path, name, status);
        } else if (S_ISLNK(status.st_mode)) {
            // A link to a directory also lands here, since the link itself was examined. It is
            // never descended into, so links cannot make the walk go in circles.
            if (links_ == LinkHandling::KeepAsLinks) {
                addLink(path, name, status);
            } else {
                addFollowedLink(path, name);
            }
        } else {
            throw PackError(quoted(path.string()) +
                            " is a special file (fifo, socket or device); only regular "
                            "files and symbolic links can be packed");
        }
    }

    /// The entry at path itself, a link not followed.
    static struct stat examine(const fs::path& path) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            throw PackError("cannot examine " + quoted(path.string()) + ": " +
                            std::strerror(errno));
        }
        return status;
    }

    void addRegularFile(const fs::path& content, const std::string& name,
                        const struct stat& status) {
        SourceEntry entry;
        entry.name = name;
        entry.kind = EntryKind::RegularFile;
        entry.contentPath = content;
        entry.size = static_cast<uint64_t>(status.st_size);
        entry.executable = (status.st_mode & 0111) != 0;
        describe(status, entry);
        entries_.push_back(std::move(entry));
    }

    void addLink(const fs::path& path, const std::string& name, const struct stat& status) {
        std::error_code error;
        // The target is kept as written in the link and is not resolved, so a dangling link is
        // packed like any other.
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            throw PackError("cannot read link " + quoted(path.string()) + ": " + error.message());
        }
        SourceEntry entry;
        entry.name = name;
        entry.kind = EntryKind::SymbolicLink;
        entry.contentPath = path;
        entry.linkTarget = target.string();
        describe(status, entry);
        entries_.push_back(std::move(entry));
    }

    void addFollowedLink(const fs::path& path, const std::string& name) {
        std::error_code error;
        // Resolves a whole chain of links at once and fails when the final target does not exist.
        const fs::path resolved = fs::canonical(path, error);
        if (error) {
            throw PackError("symbolic link " + quoted(path.string()) +
                            " cannot be resolved: " + error.message());
        }
        // Both paths are canonical, so comparing them as text is enough. With the root /src,
        // /src/lib/a gives "lib/a" and passes, while /other/a gives "../other/a" and is refused.
        // The first component is compared as a whole, so a file called "..a" is not mistaken for a
        // way out.
        const fs::path inside = resolved.lexically_relative(canonicalRoot_);
        if (inside.empty() || *inside.begin() == "..") {
            throw PackError("symbolic link " + quoted(path.string()) + " points to " +
                            quoted(resolved.string()) + ", outside the source directory");
        }
        struct stat status {};
        if (stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            throw PackError("symbolic link " + quoted(path.string()) + " points to " +
                            quoted(resolved.string()) + ", which is not a regular file");
        }
        // The entry keeps the link's name but takes its content, size, mode and time from the
        // target.
        addRegularFile(resolved, name, status);
    }

    /// Mode, modification time and, for a file with more than one name, its
    /// identity.
    static void describe(const struct stat& status, SourceEntry& entry) {
        entry.mode = status.st_mode & 07777;
        entry.modifiedSeconds = status.st_mtim.tv_sec;
        entry.modifiedNanoseconds = static_cast<uint32_t>(status.st_mtim.tv_nsec);
        // Directories usually have several links too, hence the test for a regular file. Leaving
        // the identity at zero spares markHardLinks from looking up files with a single name.
        if (S_ISREG(status.st_mode) && status.st_nlink > 1) {
            entry.device = status.st_dev;
            entry.inode = status.st_ino;
        }
    }

    fs::path root_;
    fs::path canonicalRoot_;
    LinkHandling links_;
    DirectoryHandling directories_;
    std::vector<SourceEntry> entries_;
};

}  // namespace

std::vector<SourceEntry> scanSourceTree(const fs::path& root, LinkHandling links,
                                        DirectoryHandling directories) {
    return TreeScan(root, links, directories).run();
}

// Expects the list in its final order of precedence: of the names "a", "b" and "c" for one file,
// "a" stays a regular file and the others both point straight to "a", never to each other. The map
// holds pointers into the vector, so nothing may be added or removed during the loop.
void markHardLinks(std::vector<SourceEntry>& entries) {
    std::map<std::pair<uint64_t, uint64_t>, const SourceEntry*> firstNames;
    for (SourceEntry& entry : entries) {
        if (entry.kind != EntryKind::RegularFile || entry.inode == 0) {
            continue;
        }
        auto [first, added] = firstNames.try_emplace({entry.device, entry.inode}, &entry);
        if (!added) {
            entry.kind = EntryKind::HardLink;
            entry.linkTarget = first->second->name;
            // The content is counted once, with the first name.
            entry.size = 0;
        }
    }
}

std::string normalisedEntryName(std::string_view name) {
    const std::string shown = "--entry '" + std::string(name) + "'";
    if (name.empty()) {
        throw PackError("--entry needs a name");
    }
    if (name.front() == '/') {
        throw PackError(shown +
                        ": absolute names are not allowed; name the entry relative to "
                        "the source directory");
    }
    if (name.back() == '/') {
        throw PackError(shown + ": a name that ends in \"/\" is a directory's");
    }
    std::string normal;
    size_t start = 0;
    while (start <= name.size()) {
        // Without a further '/', find returns npos and min turns it into the end of the name. For
        // "./bin//app" the components are ".", "bin", an empty one and "app"; start then becomes
        // 11, past the size of 10, and the loop ends.
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        if (component == "..") {
            throw PackError(shown + ": \"..\" components are not allowed");
        }
        // What a shell's completion gives ("./bin/app") names the same file.
        if (!component.empty() && component != ".") {
            normal += (normal.empty() ? "" : "/") + std::string(component);
        }
        start = end + 1;
    }
    // Reached by names made only of dropped components, such as "." or "./.".
    if (normal.empty()) {
        throw PackError(shown + " names the source directory, not a file in it");
    }
    return normal;
}

void putEntryFirst(std::vector<SourceEntry>& entries, std::string_view entryName) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const SourceEntry& e) { return e.name == entryName; });
    if (found == entries.end()) {
        throw PackError("entry '" + std::string(entryName) + "' not found in the source directory");
    }
    // Only the entries before the found one move, each by one place: with "c" chosen, a, b, c, d
    // becomes c, a, b, d.
    std::rotate(entries.begin(), found, found + 1);
}

}  // namespace pack
