#include "run/linux/cached_run_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "naming/cached_run_names.h"
#include "naming/identity.h"
#include "naming/identity_linux.h"
#include "naming/naming_linux.h"
#include "naming/spec_expansion.h"
#include "platform/posix_files.h"
#include "run/linux/messages.h"
#include "run/linux/run_directory.h"
#include "run/linux/run_state.h"
#include "run/linux/stale_run_directories.h"

namespace {

constexpr int kSiblingAttempts = 8;
constexpr int kReplaceAttempts = 3;
#ifndef RENAME_NOREPLACE
constexpr unsigned kRenameNoReplace = 1;
#else
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
#endif

/// The directory that holds the persistent run directory, with its
/// separator, and the published name in it.
char place[kPathCapacity];
char publishedName[kPathCapacity];
/// Present only in a directory that a run unpacked completely for this
/// package.
char markerName[kCompletionMarkerCapacity];
/// Where the digest stands in publishedName; -1 where it does not.
long digestAt = -1;

void warnUnusable(const char* reason) {
    static char escaped[4 * kPathCapacity + 4];
    escapeControlCharacters(place, escaped, sizeof escaped);
    fprintf(stderr,
            "Warning, the cache directory '%s' %s; this run unpacks into the temporary "
            "directory.\n",
            escaped, reason);
}

/// Whether nobody but the user (and root) can change what lies below path:
/// it belongs to the user and only the user writes to it, and every
/// directory above it belongs to the user or root and is written to by
/// nobody else, or is sticky (as /tmp is).
bool isPrivatePlace(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 022) != 0) {
        return false;
    }
    char above[kPathCapacity];
    strcpy(above, path);
    for (char* separator = strrchr(above, '/'); separator != nullptr;
         separator = strrchr(above, '/')) {
        *separator = 0;
        const char* directory = above[0] == 0 ? "/" : above;
        if (stat(directory, &status) != 0 || (status.st_uid != geteuid() && status.st_uid != 0) ||
            ((status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0)) {
            return false;
        }
        if (above[0] == 0) {
            break;
        }
    }
    return true;
}

/// Whether name below parent is a directory of the user, closed to others'
/// writes, that a run unpacked completely for this package.
bool isPublishedAndWhole(int parent, const char* name) {
    const int directory = posix::openDirectory(parent, name);
    if (directory == -1) {
        return false;
    }
    posix::FileStatus status{};
    bool whole = posix::statusOf(directory, "", status) == 0 && S_ISDIR(status.mode) &&
                 status.owner == geteuid() && (status.mode & 022) == 0;
    posix::FileStatus marker{};
    whole = whole && posix::statusOf(directory, markerName, marker) == 0 && S_ISREG(marker.mode) &&
            marker.owner == geteuid();
    posix::closeDescriptor(directory);
    if (!whole) {
        errno = EEXIST;
    }
    return whole;
}

/// What removeIncomplete found at the name.
enum class Replacement {
    Gone,   // nothing stands there now
    InUse,  // a directory that a run holds: one that a racing run just published
    Stays,  // something of another user's, or what could not be removed
};

/// Takes away what stands at name and is no complete run directory (one cut
/// short by a crash, a link). What belongs to someone else, or a directory
/// that a run holds, stays.
Replacement removeIncomplete(int parent, const char* name) {
    posix::FileStatus status{};
    if (posix::statusOf(parent, name, status) != 0) {
        return errno == ENOENT ? Replacement::Gone : Replacement::Stays;
    }
    if (status.owner != geteuid()) {
        return Replacement::Stays;
    }
    if (!S_ISDIR(status.mode)) {
        return posix::removeEntry(parent, name, false) == 0 ? Replacement::Gone
                                                            : Replacement::Stays;
    }
    const RunDirectoryHandle ours = runDirectoryHandle;
    if (!adoptRunDirectory(parent, name, LOCK_EX | LOCK_NB)) {
        runDirectoryHandle = ours;
        return errno == EWOULDBLOCK ? Replacement::InUse : Replacement::Stays;
    }
    const RunDirectoryHandle incomplete = runDirectoryHandle;
    runDirectoryHandle = ours;
    const bool removed = removeDirectoryTree(incomplete) == RemovalOutcome::Removed;
    posix::closeDescriptor(incomplete.descriptor);
    return removed ? Replacement::Gone : Replacement::Stays;
}

/// Joins two texts into output; false where they do not fit.
bool join(char* output, size_t capacity, const char* first, const char* second) {
    const size_t firstLength = strlen(first);
    const size_t secondLength = strlen(second);
    if (firstLength + secondLength + 1 > capacity) {
        return false;
    }
    memcpy(output, first, firstLength);
    memcpy(output + firstLength, second, secondLength + 1);
    return true;
}

/// Makes a fresh sibling of the published name and adopts it as the run
/// directory.
bool makeSibling(int parent) {
    for (int attempt = 0; attempt < kSiblingAttempts; ++attempt) {
        unsigned char bytes[kRandomByteCount];
        char random[kRandomTextCapacity];
        fillRandomBytes(bytes);
        encodeRandomText(bytes, random);
        char name[kPathCapacity];
        if (snprintf(name, sizeof name, "%s%s%s", publishedName, kPartialSiblingInfix, random) >=
            static_cast<int>(sizeof name)) {
            return false;
        }
        if (posix::makeDirectory(parent, name, 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (!adoptRunDirectory(parent, name, LOCK_EX)) {
            return false;
        }
        return join(runDirectory, kPathCapacity, place, name);
    }
    return false;
}

/// runDirectory and execTarget, which lies below it, moved to the published
/// name, which is shorter than the sibling's.
void renameRunDirectoryPaths() {
    char below[kTargetPathCapacity] = "";
    const size_t oldLength = strlen(runDirectory);
    if (strncmp(execTarget, runDirectory, oldLength) == 0) {
        strcpy(below, execTarget + oldLength);
    }
    join(runDirectory, kPathCapacity, place, publishedName);
    if (below[0] != 0) {
        join(execTarget, kTargetPathCapacity, runDirectory, below);
    }
    strcpy(runDirectoryHandle.name, publishedName);
}

/// A name that only another version of the package has: the published name
/// with another digest, or a partial sibling of such a name or of ours.
bool isOtherVersion(const char* name) {
    return isOtherVersionName(name, strlen(name), publishedName, strlen(publishedName), digestAt);
}

/// Takes the completion marker out of another version's published
/// directory before the sweep removes it, so that a removal that stops
/// half-way never leaves something that its own launcher takes for whole.
void withdrawMarker(int directory, const char* name) {
    if (digestAt < 0 || strlen(name) != strlen(publishedName)) {
        return;  // a partial sibling: it never had a marker
    }
    char marker[kCompletionMarkerCapacity];
    formVersionMarkerName(name, static_cast<size_t>(digestAt), marker);
    unlinkat(directory, marker, 0);
}

long renameWithoutReplacing(int parent, const char* from, const char* to) {
    const long result = syscall(SYS_renameat2, parent, from, parent, to, kRenameNoReplace);
    if (result != 0 && (errno == ENOSYS || errno == EINVAL)) {
        // A kernel or file system without it: a plain rename replaces only
        // an empty directory, and fails on a published one.
        return renameat(parent, from, parent, to);
    }
    return result;
}

}  // namespace

CachedRunDirectory openCachedRunDirectory(const char* spec) {
    expandRunDirectorySpec(spec);
    const int parent = openRunDirectoryParent();
    strcpy(publishedName, runDirectoryHandle.name);
    const size_t placeLength = strlen(runDirectory) - strlen(publishedName);
    memcpy(place, runDirectory, placeLength);
    place[placeLength] = 0;
    if (parent == -1) {
        warnUnusable(strerror(errno));
        return CachedRunDirectory::Unusable;
    }
    formCompletionMarkerName(packageDigest, markerName);
    digestAt = digestPositionIn(publishedName, strlen(publishedName), packageDigest);

    char placePath[kPathCapacity];
    strcpy(placePath, place);
    if (placeLength > 1) {
        placePath[placeLength - 1] = 0;  // without its separator
    }
    if (!isPrivatePlace(placePath)) {
        posix::closeDescriptor(parent);
        warnUnusable("is open to other users");
        return CachedRunDirectory::Unusable;
    }
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (isPublishedAndWhole(parent, publishedName) &&
            adoptRunDirectory(parent, publishedName, LOCK_SH)) {
            runDirectoryInUse = 0;
            return CachedRunDirectory::Ready;
        }
        const Replacement replacement = removeIncomplete(parent, publishedName);
        if (replacement == Replacement::Stays) {
            posix::closeDescriptor(parent);
            warnUnusable("holds something at the package's name that this run cannot replace");
            return CachedRunDirectory::Unusable;
        }
        if (replacement == Replacement::InUse) {
            continue;  // published by a racing run since the look above: look again
        }
        posix::FileStatus nothing{};
        if (posix::statusOf(parent, publishedName, nothing) != 0) {
            break;  // the name is free
        }
    }
    if (!makeSibling(parent)) {
        posix::closeDescriptor(parent);
        warnUnusable(strerror(errno));
        return CachedRunDirectory::Unusable;
    }
    return CachedRunDirectory::Unpack;
}

void publishCachedRunDirectory() {
    const int parent = runDirectoryHandle.parent;
    const int marker = openat(runDirectoryHandle.descriptor, markerName,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker == -1) {
        return;  // not publishable: this run's own directory, removed at its end
    }
    close(marker);
    if (renameWithoutReplacing(parent, runDirectoryHandle.name, publishedName) == 0) {
        renameRunDirectoryPaths();
        flock(runDirectoryHandle.descriptor, LOCK_SH);
        runDirectoryInUse = 0;
        return;
    }
    // Another run published first: its directory serves this run too.
    const RunDirectoryHandle sibling = runDirectoryHandle;
    if (!isPublishedAndWhole(parent, publishedName) ||
        !adoptRunDirectory(parent, publishedName, LOCK_SH)) {
        runDirectoryHandle = sibling;
        return;
    }
    removeDirectoryTree(sibling);
    posix::closeDescriptor(sibling.descriptor);
    renameRunDirectoryPaths();
    runDirectoryInUse = 0;
}

void sweepCachedVersions() {
    sweepDirectories(runDirectoryHandle.parent, isOtherVersion, withdrawMarker);
}
