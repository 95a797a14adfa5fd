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

constexpr auto kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

class TreeScan {
  public:
    TreeScan(const fs::path& root, LinkHandling links, DirectoryHandling directories)
        : root_(root), links_(links), directories_(directories) {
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
        if (!fs::is_directory(root_, error)) {
            throw PackError(quoted(root_.string()) + " is not a directory");
        }
        scanDirectory(root_, "");
        if (directories_ == DirectoryHandling::AsEntries) {
            std::sort(entries_.begin(), entries_.end(), contentsBeforeTheirDirectory);
        } else {
            std::sort(entries_.begin(), entries_.end(),
                      [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
        }
        return std::move(entries_);
    }

  private:
    void scanDirectory(const fs::path& directory, const std::string& prefix) {
        std::error_code error;
        fs::directory_iterator it(directory, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::path& path = it->path();
            const std::string leaf = path.filename().string();
            const std::string name = prefix.empty() ? leaf : prefix + "/" + leaf;
            addPath(path, name);
        }
        if (error) {
            throw PackError("cannot read directory " + quoted(directory.string()) + ": " +
                            error.message());
        }
    }

    void addPath(const fs::path& path, const std::string& name) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error) {
            throw PackError("cannot examine " + quoted(path.string()) + ": " + error.message());
        }
        switch (status.type()) {
            case fs::file_type::directory:
                scanDirectory(path, name);
                if (directories_ == DirectoryHandling::AsEntries) {
                    SourceEntry entry;
                    entry.name = name;
                    entry.kind = EntryKind::Directory;
                    entry.contentPath = path;
                    describe(path, entry);
                    entries_.push_back(std::move(entry));
                }
                return;
            case fs::file_type::regular:
                addRegularFile(path, path, name, status);
                return;
            case fs::file_type::symlink:
                if (links_ == LinkHandling::KeepAsLinks) {
                    addLink(path, name);
                } else {
                    addFollowedLink(path, name);
                }
                return;
            default:
                throw PackError(quoted(path.string()) +
                                " is a special file (fifo, socket or device); only regular "
                                "files and symbolic links can be packed");
        }
    }

    void addRegularFile(const fs::path& path, const fs::path& content, const std::string& name,
                        const fs::file_status& status) {
        std::error_code error;
        const uintmax_t size = fs::file_size(content, error);
        if (error) {
            throw PackError("cannot examine " + quoted(path.string()) + ": " + error.message());
        }
        SourceEntry entry;
        entry.name = name;
        entry.kind = EntryKind::RegularFile;
        entry.contentPath = content;
        entry.size = size;
        entry.executable = (status.permissions() & kAnyExecute) != fs::perms::none;
        describe(content, entry);
        entries_.push_back(std::move(entry));
    }

    void addLink(const fs::path& path, const std::string& name) {
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            throw PackError("cannot read link " + quoted(path.string()) + ": " + error.message());
        }
        SourceEntry entry;
        entry.name = name;
        entry.kind = EntryKind::SymbolicLink;
        entry.contentPath = path;
        entry.linkTarget = target.string();
        describe(path, entry);
        entries_.push_back(std::move(entry));
    }

    void addFollowedLink(const fs::path& path, const std::string& name) {
        std::error_code error;
        const fs::path resolved = fs::canonical(path, error);
        if (error) {
            throw PackError("symbolic link " + quoted(path.string()) +
                            " cannot be resolved: " + error.message());
        }
        const fs::path inside = resolved.lexically_relative(canonicalRoot_);
        if (inside.empty() || *inside.begin() == "..") {
            throw PackError("symbolic link " + quoted(path.string()) + " points to " +
                            quoted(resolved.string()) + ", outside the source directory");
        }
        const fs::file_status status = fs::status(resolved, error);
        if (error || status.type() != fs::file_type::regular) {
            throw PackError("symbolic link " + quoted(path.string()) + " points to " +
                            quoted(resolved.string()) + ", which is not a regular file");
        }
        addRegularFile(path, resolved, name, status);
    }

    /// Mode, modification time and, for a file with more than one name, its
    /// identity, as the file system holds them for path (not followed).
    static void describe(const fs::path& path, SourceEntry& entry) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            throw PackError("cannot examine " + quoted(path.string()) + ": " +
                            std::strerror(errno));
        }
        entry.mode = status.st_mode & 07777;
        entry.modifiedSeconds = status.st_mtim.tv_sec;
        entry.modifiedNanoseconds = static_cast<uint32_t>(status.st_mtim.tv_nsec);
        if (S_ISREG(status.st_mode) && status.st_nlink > 1) {
            entry.device = status.st_dev;
            entry.inode = status.st_ino;
        }
    }

    /// Siblings in byte-wise order of their names, and a directory after
    /// everything below it: names are compared component by component, and
    /// a name that is the start of the other one is that one's directory.
    static bool contentsBeforeTheirDirectory(const SourceEntry& a, const SourceEntry& b) {
        size_t at = 0;
        for (;;) {
            const size_t endA = std::min(a.name.find('/', at), a.name.size());
            const size_t endB = std::min(b.name.find('/', at), b.name.size());
            const std::string_view componentA(a.name.data() + at, endA - at);
            const std::string_view componentB(b.name.data() + at, endB - at);
            if (componentA != componentB) {
                return componentA < componentB;
            }
            if (endA == a.name.size() || endB == b.name.size()) {
                return endB == b.name.size() && endA != a.name.size();  // the deeper one first
            }
            at = endA + 1;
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
    std::rotate(entries.begin(), found, found + 1);
}

}  // namespace pack
