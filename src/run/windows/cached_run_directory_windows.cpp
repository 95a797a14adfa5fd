#include "run/windows/cached_run_directory_windows.h"

#include <stdio.h>

#include "char_text.h"
#include "naming/cached_run_names.h"
#include "naming/identity_windows.h"
#include "naming/spec_expansion.h"
#include "platform/win32_files.h"
#include "platform/win32_messages.h"
#include "platform/win32_removal.h"
#include "platform/win32_run_directory.h"
#include "run/fatal_stop.h"
#include "run/windows/messages.h"
#include "run/windows/run_directory_windows.h"
#include "run/windows/run_state_windows.h"
#include "run/windows/stale_run_directories_windows.h"
#include "run/windows/tree_removal.h"

namespace {

constexpr int kSiblingAttempts = 8;
constexpr int kReplaceAttempts = 3;
// Another run keeps the published directory open for a moment while it
// renames it there or finds it complete; the hold waits that out.
constexpr int kHoldAttempts = 100;
constexpr unsigned long kHoldPauseMilliseconds = 1;

/// The published directory's full path, and its extended-length form, in
/// which the published name starts at nameStart.
WideChar publishedPath[kFullPathCapacity];
WideChar publishedExtended[kExtendedPathCapacity];
size_t nameStart = 0;
/// The directory that holds it, with its separator, for messages, and in
/// extended-length form, without the separator unless it is a drive's root.
WideChar place[kFullPathCapacity];
WideChar placeExtended[kExtendedPathCapacity];
/// ".onefile-<digest>", and where the digest stands in the published name
/// (-1 where it does not).
WideChar markerName[kCompletionMarkerCapacity];
long digestAt = -1;
/// A path below a directory: the marker's, a sibling's.
WideChar scratchPath[kExtendedPathCapacity];

bool isPlainDirectory(unsigned long attributes) {
    return attributes != win32::kInvalidFileAttributes &&
           (attributes & win32::kFileAttributeDirectory) != 0 &&
           (attributes & win32::kFileAttributeReparsePoint) == 0;
}

void warnUnusable(const char* reason) {
    char format[256];
    snprintf(format, sizeof format,
             "Warning, the cache directory '%%ls' %s; this run unpacks into the temporary "
             "directory.\n",
             reason);
    win32::printWithWideText(format, place);
}

void warnUnusable(win32::ErrorCode code) {
    printWindowsErrorNaming("Warning, the cache directory", place,
                            " cannot be used; this run unpacks into the temporary directory.", code,
                            place);
}

/// first and second joined into output; false where they do not fit.
bool join(WideChar* output, size_t capacity, const WideChar* first, const WideChar* second) {
    const size_t firstLength = textLength(first);
    return copyText(output, capacity, first) &&
           copyText(output + firstLength, capacity - firstLength, second);
}

/// The marker's path below directory, in scratchPath; false where it does
/// not fit.
bool formMarkerPath(const WideChar* directory) {
    static constexpr WideChar kSeparator[] = {'\\', 0};
    return join(scratchPath, kExtendedPathCapacity, directory, kSeparator) &&
           join(scratchPath, kExtendedPathCapacity, scratchPath, markerName);
}

/// Splits the expanded spec in runDirectory into the place and the name,
/// and forms the marker's name; false where it names no directory below
/// another one.
bool locatePublishedDirectory() {
    copyText(publishedPath, kFullPathCapacity, runDirectory);
    makeExtendedLengthPath(publishedPath, publishedExtended, kExtendedPathCapacity);
    const size_t length = textLength(publishedExtended);
    nameStart = length;
    while (nameStart > 0 && publishedExtended[nameStart - 1] != '\\') {
        --nameStart;
    }
    const size_t pathNameStart = textLength(publishedPath) - (length - nameStart);
    if (nameStart < 2 || nameStart == length) {
        return false;
    }
    copyText(place, kFullPathCapacity, publishedPath);
    place[pathNameStart] = 0;
    copyText(placeExtended, kExtendedPathCapacity, publishedExtended);
    placeExtended[publishedExtended[nameStart - 2] == ':' ? nameStart : nameStart - 1] = 0;
    formCompletionMarkerName(packageDigest, markerName);
    digestAt = digestPositionIn(publishedExtended + nameStart, length - nameStart, packageDigest);
    return true;
}

/// Whether the directory at path holds the completion marker as a file.
bool holdsCompletionMarker(const WideChar* path) {
    if (!formMarkerPath(path)) {
        return false;
    }
    const unsigned long attributes = win32::fileAttributes(scratchPath);
    return attributes != win32::kInvalidFileAttributes &&
           (attributes & (win32::kFileAttributeDirectory | win32::kFileAttributeReparsePoint)) == 0;
}

/// Holds the published directory when it is a plain directory that only
/// the user can change and a run completed: lock then holds it.
bool holdPublishedDirectory(win32::DirectoryLock* lock) {
    win32::ErrorCode code = win32::kErrorSharingViolation;
    for (int attempt = 0; attempt < kHoldAttempts && code == win32::kErrorSharingViolation;
         ++attempt) {
        if (attempt > 0) {
            win32::pause(kHoldPauseMilliseconds);
        }
        if (!holdPlainDirectory(publishedExtended, lock, &code)) {
            continue;
        }
        // Checked while held: nobody can put another directory at its name now.
        if (!win32::onlyUserCanChange(publishedExtended) ||
            !holdsCompletionMarker(publishedExtended)) {
            win32::unlockDirectory(*lock);
            return false;
        }
        return true;
    }
    return false;
}

/// runDirectory, runDirectoryExtended and applicationPath, which lies below
/// the run directory, moved to the published directory.
void moveRunPathsToPublished() {
    WideChar below[kTargetPathCapacity] = {0};
    const size_t oldLength = textLength(runDirectory);
    if (textLength(applicationPath) > oldLength) {
        copyText(below, kTargetPathCapacity, applicationPath + oldLength);
    }
    copyText(runDirectory, kFullPathCapacity, publishedPath);
    copyText(runDirectoryExtended, kExtendedPathCapacity, publishedExtended);
    if (below[0] != 0 && !join(applicationPath, kTargetPathCapacity, runDirectory, below)) {
        fatalStop("a target path");
    }
}

enum class Replacement { NameFree, Complete, Stays };

/// Takes away what stands at the published name and is no complete run
/// directory (one cut short by a crash, its marker removed, a link). A
/// directory that someone else can change, or that a run holds, stays; one
/// that a run published meanwhile is found complete and stays too.
Replacement removeIncomplete() {
    const unsigned long attributes = win32::fileAttributes(publishedExtended);
    if (attributes == win32::kInvalidFileAttributes) {
        return Replacement::NameFree;
    }
    if (isPlainDirectory(attributes) && !win32::onlyUserCanChange(publishedExtended)) {
        return Replacement::Stays;
    }
    win32::acquireRemovalLock();
    // Open for deletion while it is looked at, which keeps holds away.
    win32::TreeHandle guard = nullptr;
    unsigned long opened = 0;
    Replacement result = Replacement::Stays;
    if (win32::openTreeRoot(publishedExtended, &guard, &opened)) {
        if (isPlainDirectory(opened) && holdsCompletionMarker(publishedExtended)) {
            result = Replacement::Complete;
        } else if (removeTree(publishedExtended)) {
            result = Replacement::NameFree;
        }
        win32::closeTreeHandle(guard);
    }
    win32::releaseRemovalLock();
    return result;
}

/// Makes a fresh sibling of the published name and holds it as the run
/// directory; false, with the system's code, when none can be made.
bool makeSibling(win32::ErrorCode* code) {
    *code = win32::kErrorAlreadyExists;
    for (int attempt = 0; attempt < kSiblingAttempts; ++attempt) {
        unsigned char bytes[kRandomByteCount];
        WideChar suffix[sizeof kPartialSiblingInfix + kRandomTextCapacity];
        for (size_t i = 0; i < sizeof kPartialSiblingInfix; ++i) {
            suffix[i] = static_cast<WideChar>(kPartialSiblingInfix[i]);
        }
        drawRandomBytes(bytes);
        encodeRandomText(bytes, suffix + sizeof kPartialSiblingInfix - 1);
        if (!join(runDirectory, kFullPathCapacity, publishedPath, suffix) ||
            !join(runDirectoryExtended, kExtendedPathCapacity, publishedExtended, suffix)) {
            fatalStop("the run directory's path");
        }
        if (!win32::createDirectory(runDirectoryExtended)) {
            *code = win32::lastError();
            if (*code == win32::kErrorAlreadyExists) {
                continue;
            }
            return false;
        }
        // Held with the right to rename it, so that publishing never lets go.
        win32::DirectoryLock lock = nullptr;
        unsigned long attributes = 0;
        if (!win32::lockDirectoryToRename(runDirectoryExtended, &lock, &attributes)) {
            *code = win32::lastError();
            return false;
        }
        if (!isPlainDirectory(attributes)) {
            win32::unlockDirectory(lock);
            *code = win32::kErrorAlreadyExists;
            return false;  // not what was just made: not ours to remove
        }
        runDirectoryLock.store(lock);
        return true;
    }
    return false;
}

/// Writes the completion marker into the run directory; false where it
/// cannot be written.
bool writeCompletionMarker() {
    win32::FileHandle marker = nullptr;
    if (!formMarkerPath(runDirectoryExtended) ||
        !win32::createFileForWriting(scratchPath, &marker)) {
        return false;
    }
    win32::closeHandle(marker);
    return true;
}

/// Takes the completion marker out of another version's directory at path,
/// whose name (publishedLength units, as the published name) carries that
/// version's digest at digestAt; true when no marker is left there.
bool withdrawMarker(const WideChar* name, const WideChar* path) {
    WideChar otherMarker[kCompletionMarkerCapacity];
    formVersionMarkerName(name, static_cast<size_t>(digestAt), otherMarker);
    static constexpr WideChar kSeparator[] = {'\\', 0};
    if (!join(scratchPath, kExtendedPathCapacity, path, kSeparator) ||
        !join(scratchPath, kExtendedPathCapacity, scratchPath, otherMarker)) {
        return false;
    }
    removeTree(scratchPath);
    return win32::fileAttributes(scratchPath) == win32::kInvalidFileAttributes;
}

/// Removes another version of the package, or a partial sibling, unless a
/// run holds it. A published version loses its marker first, while the
/// sweep keeps it open for deletion, which no run's hold shares: a file
/// that something still uses may stay, but what stays is never taken for a
/// complete directory.
bool removeOtherVersion(const WideChar* name, size_t length, const WideChar* path) {
    const WideChar* published = publishedExtended + nameStart;
    const size_t publishedLength = textLength(published);
    if (!isOtherVersionName(name, length, published, publishedLength, digestAt)) {
        return false;
    }
    // Shares deletion, so the removal below opens the directory again.
    win32::TreeHandle guard = nullptr;
    unsigned long attributes = 0;
    if (!win32::openTreeRoot(path, &guard, &attributes)) {
        return false;  // held by a run
    }
    // No run ever starts from another run's partial sibling, whatever it
    // holds; a version whose marker stays (a file in use) stays whole.
    const bool removable =
        isPlainDirectory(attributes) && (length != publishedLength || withdrawMarker(name, path));
    const bool removed = removable && removeTree(path);
    win32::closeTreeHandle(guard);
    return removed;
}

}  // namespace

CachedRunDirectory openCachedRunDirectory(const WideChar* spec) {
    nameRunDirectory(spec);
    if (!locatePublishedDirectory()) {
        copyText(place, kFullPathCapacity, runDirectory);
        warnUnusable("names no directory below another one");
        return CachedRunDirectory::Unusable;
    }
    if (win32::fileAttributes(placeExtended) == win32::kInvalidFileAttributes) {
        makeMissingParents(publishedExtended);
    }
    const unsigned long placeAttributes = win32::fileAttributes(placeExtended);
    if (placeAttributes == win32::kInvalidFileAttributes ||
        (placeAttributes & win32::kFileAttributeDirectory) == 0) {
        warnUnusable(placeAttributes == win32::kInvalidFileAttributes ? win32::lastError()
                                                                      : win32::kErrorAlreadyExists);
        return CachedRunDirectory::Unusable;
    }
    if (!win32::onlyUserCanChange(placeExtended)) {
        warnUnusable("is open to other users");
        return CachedRunDirectory::Unusable;
    }
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        win32::DirectoryLock lock = nullptr;
        if (holdPublishedDirectory(&lock)) {
            runDirectoryLock.store(lock);
            copyText(runDirectoryExtended, kExtendedPathCapacity, publishedExtended);
            return CachedRunDirectory::Ready;
        }
        const Replacement replacement = removeIncomplete();
        if (replacement == Replacement::Stays) {
            warnUnusable("holds something at the package's name that this run cannot replace");
            return CachedRunDirectory::Unusable;
        }
        if (replacement == Replacement::NameFree &&
            win32::fileAttributes(publishedExtended) == win32::kInvalidFileAttributes) {
            break;
        }
    }
    win32::ErrorCode code = 0;
    if (!makeSibling(&code)) {
        warnUnusable(code);
        return CachedRunDirectory::Unusable;
    }
    return CachedRunDirectory::Unpack;
}

void publishCachedRunDirectory() {
    win32::acquireRemovalLock();
    // A console event's clean-up came first: what it removed, or could not
    // remove, is no complete directory.
    if (runEnding.load() || !writeCompletionMarker()) {
        win32::releaseRemovalLock();
        return;  // not publishable: this run's own directory, removed at its end
    }
    // Renamed through the hold: no other run can take the directory, or
    // begin to remove it, on the way.
    win32::DirectoryLock published = nullptr;
    if (win32::renameHeldDirectory(runDirectoryLock.load(), publishedExtended)) {
        // Its right to rename keeps other runs from holding the directory:
        // exchanged for a hold like theirs.
        releaseRunDirectoryLock();
        if (!holdPublishedDirectory(&published)) {
            win32::releaseRemovalLock();
            printWindowsErrorNaming("Error, couldn't hold the run directory", publishedPath, ".",
                                    win32::kErrorAlreadyExists, publishedPath);
            exitAfterFailure(2);
        }
    } else {
        // Another run published first: its directory serves this run too.
        if (!holdPublishedDirectory(&published)) {
            win32::releaseRemovalLock();
            return;
        }
        releaseRunDirectoryLock();
        removeTree(runDirectoryExtended);
    }
    runDirectoryLock.store(published);
    moveRunPathsToPublished();
    runDirectoryInUse.store(false);
    win32::releaseRemovalLock();
}

void sweepCachedVersions() {
    sweepDirectoriesBeside(runDirectoryExtended, removeOtherVersion);
}
