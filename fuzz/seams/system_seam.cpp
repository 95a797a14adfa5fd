#include "seams/system_seam.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/posix_files.h"
#include "seams/system_model.h"

namespace system_seam {
namespace {

// Limits of the Linux kernel: a path of 4096 bytes or more and a component of
// more than 255 bytes are ENAMETOOLONG; 40 links on one lookup are ELOOP.
constexpr size_t kPathMaximum = 4096;
constexpr size_t kComponentMaximum = 255;
constexpr int kLinkHopsMaximum = 40;
constexpr unsigned kUmask = 022;
// Far above any descriptor the process itself can hold.
constexpr int kFirstDescriptor = 1 << 20;

struct OpenFile {
    std::string path;
    int descriptor;
};

struct SeamState {
    bool active = false;
    std::map<std::string, Node, std::less<>> nodes;
    std::map<int, std::string> openDirectories;  // descriptor -> directory path
    size_t dataCapacity = 0;
    size_t dataUsed = 0;
    uint64_t bytesWritten = 0;
    std::vector<std::unique_ptr<OpenFile>> openFiles;
    int nextDescriptor = kFirstDescriptor;
    std::map<std::string, std::string> environment;
};

SeamState& state() {
    static SeamState seam;
    return seam;
}

int failWith(int error) {
    errno = error;
    return -1;
}

std::string parentOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

Node* find(std::string_view path) {
    auto found = state().nodes.find(path);
    return found == state().nodes.end() ? nullptr : &found->second;
}

bool isDirectory(const std::string& path) {
    if (path.empty()) {
        return true;  // the root
    }
    Node* node = find(path);
    return node != nullptr && node->kind == Node::Kind::directory;
}

/// The path as the kernel would reach it: every directory on the way must
/// exist, links on the way are followed, and so is a link at the end when
/// followLast is set. The result names the last component, which need not
/// exist; "" is the root. Returns 0 or an errno value.
int resolve(const char* text, bool followLast, std::string& resolved) {
    size_t length = strlen(text);
    if (length == 0) {
        return ENOENT;
    }
    if (length >= kPathMaximum) {
        return ENAMETOOLONG;
    }
    std::string pending(text, length);  // what is left to walk; grows only at a link
    size_t at = 0;
    std::string current;  // starts at the root, the only directory there is
    int hops = 0;
    while (at <= pending.size()) {
        size_t end = std::min(pending.find('/', at), pending.size());
        std::string_view component(pending.data() + at, end - at);
        bool last = end == pending.size();
        at = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            size_t separator = current.rfind('/');
            current.resize(separator == std::string::npos ? 0 : separator);
            continue;
        }
        if (component.size() > kComponentMaximum) {
            return ENAMETOOLONG;
        }
        size_t parentLength = current.size();
        current += '/';
        current += component;
        Node* node = find(current);
        if (node != nullptr && node->kind == Node::Kind::symlink && (!last || followLast)) {
            if (++hops > kLinkHopsMaximum) {
                return ELOOP;
            }
            if (node->content.size() >= kPathMaximum) {
                return ENAMETOOLONG;
            }
            pending = last ? node->content : node->content + "/" + pending.substr(at);
            at = 0;
            current.resize(node->content[0] == '/' ? 0 : parentLength);
            continue;
        }
        if (last) {
            resolved = current;
            return 0;
        }
        if (node == nullptr) {
            return ENOENT;
        }
        if (node->kind != Node::Kind::directory) {
            return ENOTDIR;
        }
    }
    resolved = current;  // the path ends in a directory: "/", "a/..", "a/."
    return 0;
}

OpenFile* openFileOf(int descriptor) {
    for (auto& open : state().openFiles) {
        if (open->descriptor == descriptor) {
            return open.get();
        }
    }
    return nullptr;
}

void forget(const std::string& path) {
    Node* node = find(path);
    if (node != nullptr && node->kind == Node::Kind::file) {
        state().dataUsed -= node->content.size();
    }
    state().nodes.erase(path);
}

}  // namespace

void activate(const std::vector<std::string>& directories, size_t dataCapacity) {
    state() = SeamState{};
    state().active = true;
    state().dataCapacity = dataCapacity;
    for (const std::string& directory : directories) {
        state().nodes[directory] = {Node::Kind::directory, 0755, {}};
    }
}

void deactivate() {
    state() = SeamState{};
}

void setVariable(const std::string& name, const std::string& value) {
    state().environment[name] = value;
}

const std::map<std::string, Node, std::less<>>& tree() {
    return state().nodes;
}

uint64_t bytesWritten() {
    return state().bytesWritten;
}

namespace model {

bool active() {
    return state().active;
}

int openForWriting(const char* path) {
    std::string resolved;
    if (int error = resolve(path, true, resolved)) {
        return failWith(error);
    }
    Node* node = find(resolved);
    if (node == nullptr && !isDirectory(parentOf(resolved))) {
        return failWith(ENOENT);  // a dangling link into a missing directory
    }
    if (resolved.empty() || (node != nullptr && node->kind == Node::Kind::directory)) {
        return failWith(EISDIR);
    }
    if (node != nullptr) {
        state().dataUsed -= node->content.size();
        node->content.clear();
    } else {
        state().nodes[resolved] = {Node::Kind::file, 0666 & ~kUmask, {}};
    }
    state().openFiles.push_back(
        std::make_unique<OpenFile>(OpenFile{resolved, state().nextDescriptor++}));
    return state().openFiles.back()->descriptor;
}

ssize_t write(int descriptor, const void* bytes, size_t count) {
    return posix::writeFile(descriptor, bytes, count);
}

int close(int descriptor) {
    return posix::closeDescriptor(descriptor);
}

int makeDirectory(const char* path, mode_t mode) {
    std::string resolved;
    if (int error = resolve(path, false, resolved)) {
        return failWith(error);
    }
    if (resolved.empty() || find(resolved) != nullptr) {
        return failWith(EEXIST);
    }
    state().nodes[resolved] = {Node::Kind::directory, mode & 0777 & ~kUmask, {}};
    return 0;
}

const char* variable(const char* name) {
    auto found = state().environment.find(name);
    return found == state().environment.end() ? nullptr : found->second.c_str();
}

int assignVariable(const char* name, const char* value, bool overwrite) {
    if (name[0] == 0 || strchr(name, '=') != nullptr) {
        return failWith(EINVAL);
    }
    if (overwrite || variable(name) == nullptr) {
        state().environment[name] = value;
    }
    return 0;
}

}  // namespace model
namespace {

/// The path of name below the directory that descriptor names; false (and
/// errno) when the descriptor names none or name is no single component.
bool pathBelow(int directory, const char* name, std::string& path) {
    auto found = state().openDirectories.find(directory);
    if (found == state().openDirectories.end()) {
        errno = EBADF;
        return false;
    }
    if (strchr(name, '/') != nullptr || strlen(name) > kComponentMaximum) {
        errno = strlen(name) > kComponentMaximum ? ENAMETOOLONG : EINVAL;
        return false;
    }
    path = name[0] == 0 ? found->second : found->second + "/" + name;
    if (path.size() >= kPathMaximum) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

int openDirectoryAtPath(const std::string& path) {
    const int descriptor = state().nextDescriptor++;
    state().openDirectories[descriptor] = path;
    return descriptor;
}

}  // namespace

}  // namespace system_seam

// The stored walk's calls (platform/posix_files.h) on the same model: one
// component at a time below descriptors of directories, as the kernel does
// them with O_NOFOLLOW and O_EXCL.
namespace posix {

using system_seam::Node;

int openDirectory(int directory, const char* name) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    Node* node = system_seam::find(path);
    if (node == nullptr) {
        return system_seam::failWith(ENOENT);
    }
    if (node->kind != Node::Kind::directory) {
        return system_seam::failWith(ENOTDIR);  // what the kernel says for a link too
    }
    return system_seam::openDirectoryAtPath(path);
}

int openDirectoryPath(const char* path) {
    std::string resolved;
    if (int error = system_seam::resolve(path, true, resolved)) {
        return system_seam::failWith(error);
    }
    if (!system_seam::isDirectory(resolved)) {
        return system_seam::failWith(system_seam::find(resolved) == nullptr ? ENOENT : ENOTDIR);
    }
    return system_seam::openDirectoryAtPath(resolved);
}

int makeDirectory(int directory, const char* name, mode_t mode) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    if (system_seam::find(path) != nullptr) {
        return system_seam::failWith(EEXIST);
    }
    system_seam::state().nodes[path] = {
        Node::Kind::directory, mode & 0777 & ~system_seam::kUmask, {}};
    return 0;
}

int createFile(int directory, const char* name, mode_t mode) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    if (system_seam::find(path) != nullptr) {
        return system_seam::failWith(EEXIST);
    }
    auto& state = system_seam::state();
    state.nodes[path] = {Node::Kind::file, mode & 07777 & ~system_seam::kUmask, {}};
    state.openFiles.push_back(std::make_unique<system_seam::OpenFile>(
        system_seam::OpenFile{path, state.nextDescriptor++}));
    return state.openFiles.back()->descriptor;
}

ssize_t writeFile(int file, const void* bytes, size_t count) {
    auto& state = system_seam::state();
    system_seam::OpenFile* open = system_seam::openFileOf(file);
    if (open == nullptr) {
        return system_seam::failWith(EBADF);
    }
    const size_t room = state.dataCapacity - state.dataUsed;
    const size_t accepted = count < room ? count : room;
    if (count > 0 && accepted == 0) {
        return system_seam::failWith(ENOSPC);
    }
    Node* node = system_seam::find(open->path);
    if (node != nullptr && node->kind == Node::Kind::file) {
        node->content.append(static_cast<const char*>(bytes), accepted);
    }
    state.dataUsed += accepted;
    state.bytesWritten += accepted;
    return static_cast<ssize_t>(accepted);
}

int closeDescriptor(int descriptor) {
    auto& state = system_seam::state();
    if (state.openDirectories.erase(descriptor) > 0) {
        return 0;
    }
    auto& files = state.openFiles;
    for (auto open = files.begin(); open != files.end(); ++open) {
        if ((*open)->descriptor == descriptor) {
            files.erase(open);
            return 0;
        }
    }
    return system_seam::failWith(EBADF);
}

namespace {

/// The node that an open file or directory descriptor stands for; null (and
/// errno EBADF) for none.
Node* nodeOfDescriptor(int descriptor) {
    auto& state = system_seam::state();
    std::string path;
    if (system_seam::OpenFile* open = system_seam::openFileOf(descriptor)) {
        path = open->path;
    } else if (auto found = state.openDirectories.find(descriptor);
               found != state.openDirectories.end()) {
        path = found->second;
    }
    Node* node = path.empty() ? nullptr : system_seam::find(path);
    if (node == nullptr) {
        errno = EBADF;
    }
    return node;
}

}  // namespace

int changeMode(int descriptor, mode_t mode) {
    Node* node = nodeOfDescriptor(descriptor);
    if (node == nullptr) {
        return -1;
    }
    node->mode = mode & 07777;
    return 0;
}

// Times are not part of the model's tree: the calls are checked, not kept.
int setTimes(int descriptor, const struct timespec*) {
    return nodeOfDescriptor(descriptor) == nullptr ? -1 : 0;
}

int setTimesAt(int directory, const char* name, const struct timespec*) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    return system_seam::find(path) == nullptr ? system_seam::failWith(ENOENT) : 0;
}

int duplicateDescriptor(int descriptor) {
    auto& state = system_seam::state();
    auto found = state.openDirectories.find(descriptor);
    if (found == state.openDirectories.end()) {
        return system_seam::failWith(EBADF);  // the walk duplicates directories only
    }
    return system_seam::openDirectoryAtPath(found->second);
}

// A hard link is a copy here: nothing writes to a file after its entry.
int makeHardLink(int existingDirectory, const char* existingName, int directory, const char* name) {
    std::string existingPath;
    std::string path;
    if (!system_seam::pathBelow(existingDirectory, existingName, existingPath) ||
        !system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    Node* existing = system_seam::find(existingPath);
    if (existing == nullptr) {
        return system_seam::failWith(ENOENT);
    }
    if (existing->kind == Node::Kind::directory) {
        return system_seam::failWith(EPERM);
    }
    if (system_seam::find(path) != nullptr) {
        return system_seam::failWith(EEXIST);
    }
    const Node copy = *existing;
    system_seam::state().nodes[path] = copy;
    if (copy.kind == Node::Kind::file) {
        system_seam::state().dataUsed += copy.content.size();
    }
    return 0;
}

int changeModeAt(int directory, const char* name, mode_t mode) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    Node* node = system_seam::find(path);
    if (node == nullptr) {
        return system_seam::failWith(ENOENT);
    }
    node->mode = mode & 07777;
    return 0;
}

int makeSymlink(const char* target, int directory, const char* name) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    if (target[0] == 0) {
        return system_seam::failWith(ENOENT);
    }
    if (system_seam::find(path) != nullptr) {
        return system_seam::failWith(EEXIST);
    }
    system_seam::state().nodes[path] = {Node::Kind::symlink, 0777, target};
    return 0;
}

int removeEntry(int directory, const char* name, bool isDirectory) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    Node* node = system_seam::find(path);
    if (node == nullptr) {
        return system_seam::failWith(ENOENT);
    }
    if (isDirectory != (node->kind == Node::Kind::directory)) {
        return system_seam::failWith(isDirectory ? ENOTDIR : EISDIR);
    }
    if (isDirectory) {
        auto below = system_seam::state().nodes.lower_bound(path + "/");
        if (below != system_seam::state().nodes.end() && below->first.starts_with(path + "/")) {
            return system_seam::failWith(ENOTEMPTY);
        }
    }
    system_seam::forget(path);
    return 0;
}

int statusOf(int directory, const char* name, FileStatus& status) {
    std::string path;
    if (!system_seam::pathBelow(directory, name, path)) {
        return -1;
    }
    Node* node = system_seam::find(path);
    if (node == nullptr && !path.empty()) {
        return system_seam::failWith(ENOENT);
    }
    const unsigned type = node == nullptr || node->kind == Node::Kind::directory ? S_IFDIR
                          : node->kind == Node::Kind::file                       ? S_IFREG
                                                                                 : S_IFLNK;
    status = {type | (node == nullptr ? 0755u : node->mode), 0, 1, 0};
    return 0;
}

int mountOf(int, uint64_t& mount) {
    mount = 1;  // one file system
    return 0;
}

// The walk never reads a directory; the removal, which does, is not fuzzed.
int rewindDirectory(int) {
    return 0;
}

ssize_t readDirectory(int, void*, size_t) {
    return 0;
}

bool nextDirectoryEntry(const void*, size_t, size_t&, DirectoryEntry&) {
    return false;
}

}  // namespace posix
