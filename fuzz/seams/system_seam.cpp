#include "seams/system_seam.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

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

OpenFile* openFileOf(FILE* file) {
    for (auto& open : state().openFiles) {
        if (reinterpret_cast<FILE*>(open.get()) == file) {
            return open.get();
        }
    }
    return nullptr;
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

FILE* openForWriting(const char* path) {
    std::string resolved;
    if (int error = resolve(path, true, resolved)) {
        errno = error;
        return nullptr;
    }
    Node* node = find(resolved);
    if (node == nullptr && !isDirectory(parentOf(resolved))) {
        errno = ENOENT;  // a dangling link into a missing directory
        return nullptr;
    }
    if (resolved.empty() || (node != nullptr && node->kind == Node::Kind::directory)) {
        errno = EISDIR;
        return nullptr;
    }
    if (node != nullptr) {
        state().dataUsed -= node->content.size();
        node->content.clear();
    } else {
        state().nodes[resolved] = {Node::Kind::file, 0666 & ~kUmask, {}};
    }
    state().openFiles.push_back(
        std::make_unique<OpenFile>(OpenFile{resolved, state().nextDescriptor++}));
    return reinterpret_cast<FILE*>(state().openFiles.back().get());
}

bool ownsFile(FILE* file) {
    return active() && openFileOf(file) != nullptr;
}

size_t write(const void* bytes, size_t count, FILE* file) {
    size_t room = state().dataCapacity - state().dataUsed;
    size_t accepted = count < room ? count : room;
    Node* node = find(openFileOf(file)->path);
    if (node != nullptr && node->kind == Node::Kind::file) {
        node->content.append(static_cast<const char*>(bytes), accepted);
    }
    state().dataUsed += accepted;
    state().bytesWritten += accepted;
    if (accepted < count) {
        errno = ENOSPC;
    }
    return accepted;
}

int close(FILE* file) {
    auto& files = state().openFiles;
    for (auto open = files.begin(); open != files.end(); ++open) {
        if (reinterpret_cast<FILE*>(open->get()) == file) {
            files.erase(open);
            break;
        }
    }
    return 0;
}

int descriptorOf(FILE* file) {
    return openFileOf(file)->descriptor;
}

bool ownsDescriptor(int descriptor) {
    return active() && descriptor >= kFirstDescriptor;
}

int statDescriptor(int descriptor, struct stat* status) {
    OpenFile* open = openFileOf(descriptor);
    Node* node = open == nullptr ? nullptr : find(open->path);
    if (node == nullptr) {
        return failWith(EBADF);
    }
    memset(status, 0, sizeof *status);
    status->st_mode = S_IFREG | node->mode;
    status->st_size = static_cast<off_t>(node->content.size());
    return 0;
}

int changeMode(int descriptor, mode_t mode) {
    OpenFile* open = openFileOf(descriptor);
    Node* node = open == nullptr ? nullptr : find(open->path);
    if (node == nullptr) {
        return failWith(EBADF);
    }
    node->mode = mode & 07777;
    return 0;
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

int testExistence(const char* path) {
    std::string resolved;
    if (int error = resolve(path, true, resolved)) {
        return failWith(error);
    }
    return resolved.empty() || find(resolved) != nullptr ? 0 : failWith(ENOENT);
}

int removeLink(const char* path) {
    std::string resolved;
    if (int error = resolve(path, false, resolved)) {
        return failWith(error);
    }
    Node* node = find(resolved);
    if (node == nullptr) {
        return failWith(ENOENT);
    }
    if (node->kind == Node::Kind::directory) {
        return failWith(EISDIR);
    }
    forget(resolved);
    return 0;
}

int makeSymlink(const char* target, const char* path) {
    std::string resolved;
    if (int error = resolve(path, false, resolved)) {
        return failWith(error);
    }
    if (target[0] == 0) {
        return failWith(ENOENT);
    }
    if (resolved.empty() || find(resolved) != nullptr) {
        return failWith(EEXIST);
    }
    state().nodes[resolved] = {Node::Kind::symlink, 0777, target};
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
}  // namespace system_seam
