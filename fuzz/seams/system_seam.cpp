#include "seams/system_seam.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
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

struct Node {
    enum class Kind { directory, file, symlink };
    Kind kind;
    unsigned mode;        // permission bits
    std::string content;  // file data, or a link's text
    int parent;           // the directory that holds it; the root's is the root
    // The length of its absolute path, which the model never spells out: the
    // calls below a descriptor refuse a path of the kernel's maximum.
    size_t pathLength;
    std::map<std::string, int, std::less<>> children;  // a directory's entries by name
};

constexpr int kRoot = 0;
constexpr int kNone = -1;

struct SeamState {
    bool active = false;
    std::vector<Node> nodes;             // by number; a removed node stays, unreachable
    std::map<int, int> openDirectories;  // descriptor -> directory node
    std::map<int, int> openFiles;        // descriptor -> file node
    size_t dataCapacity = 0;
    size_t dataUsed = 0;
    uint64_t bytesWritten = 0;
    int nextDescriptor = kFirstDescriptor;
    std::map<std::string, std::string> environment;
};

SeamState& state() {
    static SeamState seam;
    return seam;
}

Node& node(int number) {
    return state().nodes[static_cast<size_t>(number)];
}

int failWith(int error) {
    errno = error;
    return -1;
}

int childOf(int directory, std::string_view name) {
    const auto& children = node(directory).children;
    auto found = children.find(name);
    return found == children.end() ? kNone : found->second;
}

/// The node that name stands for in directory: the directory itself for "".
int nodeNamed(int directory, std::string_view name) {
    return name.empty() ? directory : childOf(directory, name);
}

int addNode(int directory, std::string_view name, Node::Kind kind, unsigned mode,
            std::string content = {}) {
    auto& nodes = state().nodes;
    const int number = static_cast<int>(nodes.size());
    const size_t pathLength = node(directory).pathLength + 1 + name.size();
    nodes.push_back({kind, mode, std::move(content), directory, pathLength, {}});
    node(directory).children.emplace(name, number);
    return number;
}

/// Where the kernel would reach a path: every directory on the way must
/// exist, links on the way are followed, and so is a link at the end when
/// followLast is set. The last component need not exist; an empty name means
/// the directory itself ("/", "a/..", "a/."). Returns 0 or an errno value.
struct Resolved {
    int directory = kRoot;
    std::string name;
};

int resolve(const char* text, bool followLast, Resolved& resolved) {
    size_t length = strlen(text);
    if (length == 0) {
        return ENOENT;
    }
    if (length >= kPathMaximum) {
        return ENAMETOOLONG;
    }
    std::string pending(text, length);  // what is left to walk; grows only at a link
    size_t at = 0;
    int current = kRoot;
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
            current = node(current).parent;
            continue;
        }
        if (component.size() > kComponentMaximum) {
            return ENAMETOOLONG;
        }
        const int child = childOf(current, component);
        if (child != kNone && node(child).kind == Node::Kind::symlink && (!last || followLast)) {
            if (++hops > kLinkHopsMaximum) {
                return ELOOP;
            }
            const std::string& link = node(child).content;
            if (link.size() >= kPathMaximum) {
                return ENAMETOOLONG;
            }
            if (link[0] == '/') {
                current = kRoot;
            }
            pending = last ? link : link + "/" + pending.substr(at);
            at = 0;
            continue;
        }
        if (last) {
            resolved = {current, std::string(component)};
            return 0;
        }
        if (child == kNone) {
            return ENOENT;
        }
        if (node(child).kind != Node::Kind::directory) {
            return ENOTDIR;
        }
        current = child;
    }
    resolved = {current, {}};
    return 0;
}

int openDescriptor(std::map<int, int>& open, int number) {
    const int descriptor = state().nextDescriptor++;
    open[descriptor] = number;
    return descriptor;
}

}  // namespace

void activate(const std::vector<std::string>& directories, size_t dataCapacity) {
    state() = SeamState{};
    state().active = true;
    state().dataCapacity = dataCapacity;
    state().nodes.push_back({Node::Kind::directory, 0755, {}, kRoot, 0, {}});
    for (const std::string& path : directories) {
        Resolved parent;
        if (resolve(path.c_str(), false, parent) == 0 &&
            nodeNamed(parent.directory, parent.name) == kNone) {
            addNode(parent.directory, parent.name, Node::Kind::directory, 0755);
        }
    }
}

void deactivate() {
    state() = SeamState{};
}

void setVariable(const std::string& name, const std::string& value) {
    state().environment[name] = value;
}

uint64_t bytesWritten() {
    return state().bytesWritten;
}

namespace model {

bool active() {
    return state().active;
}

int openForWriting(const char* path) {
    Resolved resolved;
    if (int error = resolve(path, true, resolved)) {
        return failWith(error);
    }
    int file = nodeNamed(resolved.directory, resolved.name);
    if (file != kNone && node(file).kind == Node::Kind::directory) {
        return failWith(EISDIR);
    }
    if (file != kNone) {
        state().dataUsed -= node(file).content.size();
        node(file).content.clear();
    } else {
        file = addNode(resolved.directory, resolved.name, Node::Kind::file, 0666 & ~kUmask);
    }
    return openDescriptor(state().openFiles, file);
}

ssize_t write(int descriptor, const void* bytes, size_t count) {
    return posix::writeFile(descriptor, bytes, count);
}

int close(int descriptor) {
    return posix::closeDescriptor(descriptor);
}

int makeDirectory(const char* path, mode_t mode) {
    Resolved resolved;
    if (int error = resolve(path, false, resolved)) {
        return failWith(error);
    }
    if (nodeNamed(resolved.directory, resolved.name) != kNone) {
        return failWith(EEXIST);
    }
    addNode(resolved.directory, resolved.name, Node::Kind::directory, mode & 0777 & ~kUmask);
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

/// The directory node that descriptor names, for a call on name below it;
/// false (and errno) when the descriptor names none, name is no single
/// component, or the path it makes is too long for the kernel.
bool directoryFor(int descriptor, const char* name, int& directory) {
    auto found = state().openDirectories.find(descriptor);
    if (found == state().openDirectories.end()) {
        errno = EBADF;
        return false;
    }
    const size_t length = strlen(name);
    if (strchr(name, '/') != nullptr || length > kComponentMaximum) {
        errno = length > kComponentMaximum ? ENAMETOOLONG : EINVAL;
        return false;
    }
    directory = found->second;
    if (length > 0 && node(directory).pathLength + 1 + length >= kPathMaximum) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

/// A new descriptor of the node found, which must be a directory; -1 (and
/// errno) otherwise.
int openFoundDirectory(int found) {
    if (found == kNone) {
        return failWith(ENOENT);
    }
    if (node(found).kind != Node::Kind::directory) {
        return failWith(ENOTDIR);  // what the kernel says for a link too
    }
    return openDescriptor(state().openDirectories, found);
}

/// The node that an open file or directory descriptor stands for; kNone (and
/// errno EBADF) for none.
int nodeOfDescriptor(int descriptor) {
    for (const auto* open : {&state().openFiles, &state().openDirectories}) {
        if (auto found = open->find(descriptor); found != open->end()) {
            return found->second;
        }
    }
    errno = EBADF;
    return kNone;
}

}  // namespace

}  // namespace system_seam

// The stored walk's calls (platform/posix_files.h) on the same model: one
// component at a time below descriptors of directories, as the kernel does
// them with O_NOFOLLOW and O_EXCL.
namespace posix {

using system_seam::failWith;
using system_seam::kNone;
using system_seam::Node;
using system_seam::node;
using system_seam::state;

int openDirectory(int descriptor, const char* name) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    return system_seam::openFoundDirectory(system_seam::nodeNamed(directory, name));
}

int openDirectoryPath(const char* path) {
    system_seam::Resolved resolved;
    if (int error = system_seam::resolve(path, true, resolved)) {
        return failWith(error);
    }
    return system_seam::openFoundDirectory(
        system_seam::nodeNamed(resolved.directory, resolved.name));
}

int makeDirectory(int descriptor, const char* name, mode_t mode) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    if (system_seam::nodeNamed(directory, name) != kNone) {
        return failWith(EEXIST);
    }
    system_seam::addNode(directory, name, Node::Kind::directory,
                         mode & 0777 & ~system_seam::kUmask);
    return 0;
}

int createFile(int descriptor, const char* name, mode_t mode) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    if (system_seam::nodeNamed(directory, name) != kNone) {
        return failWith(EEXIST);
    }
    const int file = system_seam::addNode(directory, name, Node::Kind::file,
                                          mode & 07777 & ~system_seam::kUmask);
    return system_seam::openDescriptor(state().openFiles, file);
}

ssize_t writeFile(int descriptor, const void* bytes, size_t count) {
    auto open = state().openFiles.find(descriptor);
    if (open == state().openFiles.end()) {
        return failWith(EBADF);
    }
    const size_t room = state().dataCapacity - state().dataUsed;
    const size_t accepted = count < room ? count : room;
    if (count > 0 && accepted == 0) {
        return failWith(ENOSPC);
    }
    node(open->second).content.append(static_cast<const char*>(bytes), accepted);
    state().dataUsed += accepted;
    state().bytesWritten += accepted;
    return static_cast<ssize_t>(accepted);
}

int closeDescriptor(int descriptor) {
    if (state().openDirectories.erase(descriptor) + state().openFiles.erase(descriptor) > 0) {
        return 0;
    }
    return failWith(EBADF);
}

int changeMode(int descriptor, mode_t mode) {
    const int changed = system_seam::nodeOfDescriptor(descriptor);
    if (changed == kNone) {
        return -1;
    }
    node(changed).mode = mode & 07777;
    return 0;
}

// Times are not part of the model's tree: the calls are checked, not kept.
int setTimes(int descriptor, const struct timespec*) {
    return system_seam::nodeOfDescriptor(descriptor) == kNone ? -1 : 0;
}

int setTimesAt(int descriptor, const char* name, const struct timespec*) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    return system_seam::nodeNamed(directory, name) == kNone ? failWith(ENOENT) : 0;
}

int duplicateDescriptor(int descriptor) {
    auto found = state().openDirectories.find(descriptor);
    if (found == state().openDirectories.end()) {
        return failWith(EBADF);  // the walk duplicates directories only
    }
    return system_seam::openDescriptor(state().openDirectories, found->second);
}

// A hard link is a copy here: nothing writes to a file after its entry.
int makeHardLink(int existingDescriptor, const char* existingName, int descriptor,
                 const char* name) {
    int existingDirectory = kNone;
    int directory = kNone;
    if (!system_seam::directoryFor(existingDescriptor, existingName, existingDirectory) ||
        !system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    const int existing = system_seam::nodeNamed(existingDirectory, existingName);
    if (existing == kNone) {
        return failWith(ENOENT);
    }
    if (node(existing).kind == Node::Kind::directory) {
        return failWith(EPERM);
    }
    if (system_seam::nodeNamed(directory, name) != kNone) {
        return failWith(EEXIST);
    }
    const Node& copied = node(existing);
    if (copied.kind == Node::Kind::file) {
        state().dataUsed += copied.content.size();
    }
    // addNode may move the nodes, so the copy's parts are taken first.
    std::string content = copied.content;
    system_seam::addNode(directory, name, copied.kind, copied.mode, std::move(content));
    return 0;
}

int changeModeAt(int descriptor, const char* name, mode_t mode) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    const int changed = system_seam::nodeNamed(directory, name);
    if (changed == kNone) {
        return failWith(ENOENT);
    }
    node(changed).mode = mode & 07777;
    return 0;
}

int makeSymlink(const char* target, int descriptor, const char* name) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    if (target[0] == 0) {
        return failWith(ENOENT);
    }
    if (system_seam::nodeNamed(directory, name) != kNone) {
        return failWith(EEXIST);
    }
    system_seam::addNode(directory, name, Node::Kind::symlink, 0777, target);
    return 0;
}

int removeEntry(int descriptor, const char* name, bool isDirectory) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    const int removed = system_seam::childOf(directory, name);
    if (removed == kNone) {
        return failWith(ENOENT);
    }
    const Node& gone = node(removed);
    if (isDirectory != (gone.kind == Node::Kind::directory)) {
        return failWith(isDirectory ? ENOTDIR : EISDIR);
    }
    if (!gone.children.empty()) {
        return failWith(ENOTEMPTY);
    }
    if (gone.kind == Node::Kind::file) {
        state().dataUsed -= gone.content.size();
    }
    node(directory).children.erase(node(directory).children.find(std::string_view(name)));
    return 0;
}

int statusOf(int descriptor, const char* name, FileStatus& status) {
    int directory = kNone;
    if (!system_seam::directoryFor(descriptor, name, directory)) {
        return -1;
    }
    const int found = system_seam::nodeNamed(directory, name);
    if (found == kNone) {
        return failWith(ENOENT);
    }
    const Node& named = node(found);
    const unsigned type = named.kind == Node::Kind::directory ? S_IFDIR
                          : named.kind == Node::Kind::file    ? S_IFREG
                                                              : S_IFLNK;
    status = {type | named.mode, 0, 1, 0};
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
