// makeRunDirectory runs in the run sequence; removeRunDirectory also inside
// the signal handler, where the interrupted code may hold the heap or stdio
// locks, so it uses only the plain system calls of platform/posix_files.h and
// static buffers. Signals wait while it runs, so no removal ever interrupts
// another one and the buffers are never shared.

#include "run/linux/run_directory.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "naming/identity.h"
#include "naming/naming_linux.h"
#include "platform/posix_files.h"
#include "run/fatal_stop.h"
#include "run/linux/messages.h"
#include "run/linux/run_state.h"

namespace {

constexpr int kCreationAttempts = 8;
constexpr mode_t kRunDirectoryMode = 0700;

// ---------------------------------------------------------------- creation

[[noreturn]] void failCreation(int error) {
    static char escaped[4 * kPathCapacity + 4];
    escapeControlCharacters(runDirectory, escaped, sizeof escaped);
    fprintf(stderr, "Error, couldn't create the run directory '%s': %s\n", escaped,
            strerror(error));
    exitAfterFailure(2);
}

/// Makes the missing directories of path, each as far as it goes; whatever
/// fails shows when the run directory is made below them.
void makeMissingParents(char* path) {
    for (char* separator = strchr(path + 1, '/'); separator != nullptr;
         separator = strchr(separator + 1, '/')) {
        *separator = 0;
        mkdir(path, kRunDirectoryMode);
        *separator = '/';
    }
    mkdir(path, kRunDirectoryMode);
}

}  // namespace

int openRunDirectoryParent() {
    char parent[kPathCapacity];
    size_t length = strlen(runDirectory);
    while (length > 1 && runDirectory[length - 1] == '/') {
        --length;  // "{TEMP}/x/" names x
    }
    size_t nameStart = length;
    while (nameStart > 0 && runDirectory[nameStart - 1] != '/') {
        --nameStart;
    }
    if (nameStart == length) {
        errno = EINVAL;  // no name at all: "" or "/"
        return -1;
    }
    memcpy(runDirectoryHandle.name, runDirectory + nameStart, length - nameStart);
    runDirectoryHandle.name[length - nameStart] = 0;
    if (nameStart == 0) {
        strcpy(parent, ".");
    } else {
        const size_t parentLength = nameStart > 1 ? nameStart - 1 : 1;  // "/x" lies in "/"
        memcpy(parent, runDirectory, parentLength);
        parent[parentLength] = 0;
    }
    int descriptor = posix::openDirectoryPath(parent);
    if (descriptor == -1 && errno == ENOENT) {
        makeMissingParents(parent);
        descriptor = posix::openDirectoryPath(parent);
    }
    return descriptor;
}

void expandRunDirectorySpec(const char* spec) {
    if (!expandSpec(runDirectory, spec, kPathCapacity)) {
        fprintf(stderr, "Error, couldn't runtime expand spec '%s'.\n", spec);
        exitAfterFailure(2);
    }
}

namespace {

/// Draws new run identity values: every expansion after this one computes
/// fresh ones for the placeholders that the spec uses.
void forgetRunIdentity() {
    unsetenv(kStartVariable);
    unsetenv(kTimeMicrosecondsVariable);
    unsetenv(kRandomVariable);
}

bool forbidsExecution(int directory) {
    struct statvfs place {};
    return fstatvfs(directory, &place) == 0 && (place.f_flag & ST_NOEXEC) != 0;
}

/// Where the run directory's place is on a file system mounted noexec
/// (hardened systems mount /tmp so), the application could not start from
/// it: the run directory moves, under the same name, to the first of
/// $XDG_RUNTIME_DIR and the user's cache directory that allows running
/// programs. parent is the place's descriptor, replaced by the new one's.
void leavePlaceThatForbidsExecution(int& parent) {
    if (!forbidsExecution(parent)) {
        return;
    }
    char original[kPathCapacity];
    strcpy(original, runDirectory);
    char cacheDirectory[kPathCapacity] = "";
    expandSpec(cacheDirectory, "{CACHE_DIR}", sizeof cacheDirectory);
    const char* candidates[] = {getenv("XDG_RUNTIME_DIR"), cacheDirectory};
    for (const char* candidate : candidates) {
        if (candidate == nullptr || candidate[0] != '/' ||
            strlen(candidate) + 1 + strlen(runDirectoryHandle.name) + 1 > kPathCapacity) {
            continue;
        }
        // Fits: checked above.
        const size_t candidateLength = strlen(candidate);
        memcpy(runDirectory, candidate, candidateLength);
        runDirectory[candidateLength] = '/';
        strcpy(runDirectory + candidateLength + 1, runDirectoryHandle.name);
        const int movedParent = openRunDirectoryParent();
        if (movedParent == -1) {
            continue;
        }
        if (!forbidsExecution(movedParent)) {
            posix::closeDescriptor(parent);
            parent = movedParent;
            return;
        }
        posix::closeDescriptor(movedParent);
    }
    static char escaped[4 * kPathCapacity + 4];
    escapeControlCharacters(original, escaped, sizeof escaped);
    fprintf(stderr,
            "Error, couldn't make the run directory '%s': its file system is mounted noexec, "
            "and neither $XDG_RUNTIME_DIR nor the cache directory allows running programs.\n",
            escaped);
    exitAfterFailure(2);
}

// ---------------------------------------------------------------- removal

constexpr size_t kRemovalLevels = 32;
constexpr size_t kDirectoryBufferSize = 8192;

struct RemovalLevel {
    int descriptor;
    bool ownsDescriptor;  // false for the run directory's, which stays open
    bool leftover;        // something below it stays, in this pass at least
    bool madeWritable;
    size_t bufferLength;
    size_t bufferOffset;
    char name[256];  // its name in the level above
    alignas(8) unsigned char buffer[kDirectoryBufferSize];
};

/// The levels of the directories being emptied, a ring: when the tree is
/// deeper than the ring, the shallowest levels are let go, and the pass
/// starts over from the top once it gets back to them.
RemovalLevel removalLevels[kRemovalLevels];
bool removalWarned;
unsigned long removedInPass;

void writeText(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

bool isOwnedByUs(int directory, const char* name, posix::FileStatus& status) {
    return posix::statusOf(directory, name, status) == 0 && status.owner == geteuid();
}

/// Gives a directory of ours owner read, write and search permission.
void makeEnterable(int directory, const char* name) {
    posix::FileStatus status{};
    if (isOwnedByUs(directory, name, status)) {
        posix::changeModeAt(directory, name, (status.mode & 07777) | S_IRWXU);
    }
}

/// Lets the level's own directory be changed: owner permissions, once.
void makeWritable(RemovalLevel& level) {
    if (level.madeWritable) {
        return;
    }
    level.madeWritable = true;
    posix::FileStatus status{};
    if (isOwnedByUs(level.descriptor, "", status)) {
        posix::changeMode(level.descriptor, (status.mode & 07777) | S_IRWXU);
    }
}

/// Removes name below level, making the level writable when it refuses.
bool removeBelow(RemovalLevel& level, const char* name, bool isDirectory) {
    if (posix::removeEntry(level.descriptor, name, isDirectory) == 0) {
        ++removedInPass;
        return true;
    }
    if (errno != EACCES && errno != EPERM) {
        return false;
    }
    makeWritable(level);
    if (posix::removeEntry(level.descriptor, name, isDirectory) == 0) {
        ++removedInPass;
        return true;
    }
    return false;
}

/// The next entry of the level, reading further records as needed; false at
/// the end of the directory (or when it cannot be read further).
bool nextEntry(RemovalLevel& level, posix::DirectoryEntry& entry) {
    for (;;) {
        if (posix::nextDirectoryEntry(level.buffer, level.bufferLength, level.bufferOffset,
                                      entry)) {
            const char* name = entry.name;
            if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
                return true;
            }
            continue;
        }
        const ssize_t length =
            posix::readDirectory(level.descriptor, level.buffer, sizeof level.buffer);
        if (length <= 0) {
            if (length < 0) {
                level.leftover = true;
            }
            return false;
        }
        level.bufferLength = static_cast<size_t>(length);
        level.bufferOffset = 0;
    }
}

void startLevel(RemovalLevel& level, int descriptor, bool owns, const char* name) {
    level.descriptor = descriptor;
    level.ownsDescriptor = owns;
    level.leftover = false;
    level.madeWritable = false;
    level.bufferLength = 0;
    level.bufferOffset = 0;
    size_t length = strlen(name);
    if (length >= sizeof level.name) {
        length = sizeof level.name - 1;  // longer names do not exist on Linux
    }
    memcpy(level.name, name, length);
    level.name[length] = 0;
}

void endLevel(RemovalLevel& level) {
    if (level.ownsDescriptor) {
        posix::closeDescriptor(level.descriptor);
    }
}

/// Opens the directory name below level for emptying: -1 when it cannot be
/// entered or lies on another mount than mount, which then stays.
int enterDirectory(RemovalLevel& level, const char* name, uint64_t mount) {
    int descriptor = posix::openDirectory(level.descriptor, name);
    if (descriptor == -1 && errno == EACCES) {
        makeEnterable(level.descriptor, name);
        descriptor = posix::openDirectory(level.descriptor, name);
    }
    if (descriptor == -1) {
        return -1;
    }
    uint64_t childMount = 0;
    if (posix::mountOf(descriptor, childMount) != 0 || childMount != mount) {
        posix::closeDescriptor(descriptor);  // never into another file system
        return -1;
    }
    return descriptor;
}

enum class Pass { Complete, Again };

/// One pass over the tree below the directory, depth first: everything that
/// can be removed goes. Again when the ring let go of levels, whose
/// directories then still wait for their removal.
Pass removalPass(const RunDirectoryHandle& top) {
    size_t first = 0;  // ring index of the shallowest level held
    size_t held = 1;
    bool letGo = false;
    // The top directory's descriptor stays open from pass to pass: each
    // reads it from its start.
    posix::rewindDirectory(top.descriptor);
    startLevel(removalLevels[0], top.descriptor, false, "");
    for (;;) {
        RemovalLevel& level = removalLevels[(first + held - 1) % kRemovalLevels];
        posix::DirectoryEntry entry{};
        if (!nextEntry(level, entry)) {
            if (held == 1) {
                endLevel(level);
                return letGo ? Pass::Again : Pass::Complete;
            }
            RemovalLevel& parent = removalLevels[(first + held - 2) % kRemovalLevels];
            const bool childLeft = level.leftover;
            endLevel(level);
            --held;
            if (childLeft || !removeBelow(parent, level.name, true)) {
                parent.leftover = true;
            }
            continue;
        }
        bool isDirectory = entry.type == posix::kDirectoryType;
        if (entry.type == posix::kUnknownType) {
            posix::FileStatus status{};
            isDirectory =
                posix::statusOf(level.descriptor, entry.name, status) == 0 && S_ISDIR(status.mode);
        }
        if (!isDirectory) {
            if (!removeBelow(level, entry.name, false)) {
                level.leftover = true;
            }
            continue;
        }
        const int child = enterDirectory(level, entry.name, top.mount);
        if (child == -1) {
            level.leftover = true;
            continue;
        }
        if (held == kRemovalLevels) {
            endLevel(removalLevels[first]);  // deeper than the ring: let the top go
            first = (first + 1) % kRemovalLevels;
            --held;
            letGo = true;
        }
        ++held;
        startLevel(removalLevels[(first + held - 1) % kRemovalLevels], child, true, entry.name);
    }
}

}  // namespace

void makeRunDirectory(const char* spec) {
    char previous[kPathCapacity] = "";
    for (int attempt = 0;; ++attempt) {
        expandRunDirectorySpec(spec);
        int parent = openRunDirectoryParent();
        if (parent == -1) {
            failCreation(errno);
        }
        leavePlaceThatForbidsExecution(parent);
        if (posix::makeDirectory(parent, runDirectoryHandle.name, kRunDirectoryMode) == 0) {
            runDirectoryHandle.parent = parent;
            break;
        }
        const int error = errno;
        posix::closeDescriptor(parent);
        // A name that is taken is never used; a spec whose name does not
        // change with the run identity cannot do better on a second try.
        const bool sameName = strcmp(previous, runDirectory) == 0;
        if (error != EEXIST || sameName || attempt + 1 == kCreationAttempts) {
            failCreation(error);
        }
        strcpy(previous, runDirectory);
        forgetRunIdentity();
    }
    // Opened without following a link, and checked to be what was just made.
    // Held for the whole run: a later launcher's sweep leaves a run
    // directory alone while its lock is taken (stale_run_directories.h).
    if (!adoptRunDirectory(runDirectoryHandle.parent, runDirectoryHandle.name, LOCK_EX)) {
        failCreation(errno);
    }
}

bool adoptRunDirectory(int parent, const char* name, int lockOperation) {
    const int descriptor = posix::openDirectory(parent, name);
    posix::FileStatus status{};
    uint64_t mount = 0;
    if (descriptor == -1) {
        return false;
    }
    const bool ours = posix::statusOf(descriptor, "", status) == 0 && S_ISDIR(status.mode) &&
                      status.owner == geteuid() && posix::mountOf(descriptor, mount) == 0;
    if (!ours || flock(descriptor, lockOperation) != 0) {
        // A lock that another run holds says EWOULDBLOCK; anything else at
        // the name is as good as taken.
        const int error = ours ? errno : EEXIST;
        posix::closeDescriptor(descriptor);
        errno = error;
        return false;
    }
    if (runDirectoryHandle.name != name) {
        strcpy(runDirectoryHandle.name, name);
    }
    runDirectoryHandle.descriptor = descriptor;
    runDirectoryHandle.parent = parent;
    runDirectoryHandle.device = status.device;
    runDirectoryHandle.inode = status.inode;
    runDirectoryHandle.mount = mount;
    return true;
}

RemovalOutcome removeDirectoryTree(const RunDirectoryHandle& directory) {
    // Each pass removes at least the levels that the ring held; a pass that
    // removes nothing shows that what is left stays.
    Pass pass = Pass::Again;
    do {
        removedInPass = 0;
        pass = removalPass(directory);
    } while (pass == Pass::Again && removedInPass > 0);

    // The name is removed only while it still names the directory that was
    // made; a symbolic link put in its place goes, what it points to stays.
    posix::FileStatus status{};
    const int parent = directory.parent;
    const char* name = directory.name;
    if (posix::statusOf(parent, name, status) != 0) {
        return RemovalOutcome::NameGone;
    }
    if (status.device == directory.device && status.inode == directory.inode) {
        return posix::removeEntry(parent, name, true) == 0 ? RemovalOutcome::Removed
                                                           : RemovalOutcome::SomethingStays;
    }
    if (S_ISLNK(status.mode)) {
        posix::removeEntry(parent, name, false);
    }
    return RemovalOutcome::NameGone;
}

void removeRunDirectory() {
    // Not in use: not made yet, or a published persistent one, which stays.
    if (!runDirectoryInUse || runDirectoryRemoved || runDirectoryHandle.descriptor == -1) {
        return;
    }
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int interruptedErrno = errno;
    const RemovalOutcome outcome = removeDirectoryTree(runDirectoryHandle);
    if (outcome != RemovalOutcome::SomethingStays) {
        runDirectoryRemoved = 1;
    } else if (!removalWarned) {
        removalWarned = true;
        writeText("Warning, couldn't remove all of the run directory '");
        writeText(runDirectory);
        writeText("'.\n");
    }
    errno = interruptedErrno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}
