// The removal's handle calls over the host's file system: each handle holds
// a descriptor opened without following a symbolic link (which stands for a
// reparse point), and deletion happens when a marked handle closes, relative
// to the directory above it. As on Windows, a read-only file refuses to be
// marked, and so does a directory that is not empty; a directory that a
// lock holds refuses to be opened for deletion. The run directory's lock
// and the sweep's listing live here too.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fake_win32.h"
#include "fake_win32_run_state.h"
#include "fake_win32_state.h"
#include "platform/win32_removal.h"
#include "platform/win32_run_directory.h"

namespace fake_win32 {

void blockRemoval() {
    std::lock_guard lock(runMutex());
    // Affects files and links only: markTreeEntryDeleted still accepts an empty directory while
    // this is set.
    state().run.removalBlocked = true;
}

void holdOpen(std::u16string windowsPath) {
    std::lock_guard lock(runMutex());
    // Kept as a host path, because markTreeEntryDeleted compares it as text with the path its
    // handle was built from. The spelling has to match exactly.
    state().run.heldFiles.push_back(hostPath(windowsPath).string());
}

bool isLocked(std::u16string windowsPath) {
    std::lock_guard lock(runMutex());
    const auto& locked = state().run.lockedDirectories;
    return std::find(locked.begin(), locked.end(), hostPath(windowsPath).string()) != locked.end();
}

void lockAsAnotherRun(std::u16string windowsPath) {
    std::lock_guard lock(runMutex());
    // Adds the entry without giving out a lock, so unlockDirectory has no handle with which to
    // release it.
    state().run.lockedDirectories.push_back(hostPath(windowsPath).string());
}

void openToOthers(std::u16string windowsPath) {
    std::lock_guard lock(runMutex());
    state().run.openToOthers.push_back(hostPath(windowsPath).string());
}

void awaitRemovalLockWaiter() {
    std::unique_lock lock(runMutex());
    // Lets a test go on only when another thread has found the removal lock taken and counted
    // itself as a waiter.
    runChanged().wait(lock, [] { return state().run.removalLockWaiters > 0; });
}

void beforeRename(std::function<void()> hook) {
    std::lock_guard lock(runMutex());
    // Stays set after use, so it runs before each renameHeldDirectory call until it is replaced.
    state().run.beforeRename = std::move(hook);
}

namespace {

using win32::kErrorSharingViolation;

constexpr win32::ErrorCode kErrorDirectoryNotEmpty = 145;  // ERROR_DIR_NOT_EMPTY

// What a win32::TreeHandle points to. openAt allocates it and closeTreeHandle deletes it, so each
// opened handle must be closed exactly once.
struct TreeHandle {
    int descriptor = -1;
    DIR* listing = nullptr;  // directories, from the first read on
    // Borrowed from the parent's handle, not owned. A child must be closed before its parent,
    // since setting attributes and deleting both work relative to this descriptor.
    int parentDescriptor = AT_FDCWD;
    std::string nameInParent;  // the host path for the root
    std::string hostPath;
    bool directory = false;
    // Remembered from the time of opening; setTreeAttributes has to update it, because
    // markTreeEntryDeleted trusts this flag and does not look at the file again.
    bool readOnly = false;
    bool marked = false;
};

// Kept apart from runMutex so that a thread can block here for a long time while others still use
// the fake's state.
std::mutex& removalLock() {
    static std::mutex lock;
    return lock;
}

/// The call's log text, marked when the calling thread does not hold the
/// removal lock.
std::string removalCall(const char* name, const std::string& argument) {
    std::string call = std::string(name) + " " + argument;
    // With no owner recorded the comparison is also unequal, so a call made while nobody holds the
    // lock is marked too.
    if (state().run.removalLockOwner != std::this_thread::get_id()) {
        call += " (unlocked)";
    }
    return call;
}

std::u16string fromUtf8(const std::string& text) {
    std::u16string result;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t c = byte;
        // The lead byte tells how many continuation bytes follow, and the mask below keeps its
        // payload bits. For E2 82 AC, extra is 2 and the mask 0x0F, so c goes 0x2, 0x82, 0x20AC.
        size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        if (extra > 0) {
            c = byte & (0x3F >> extra);
        }
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += extra + 1;
        // Code points beyond 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // splits into 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            result += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            result += static_cast<char16_t>(c);
        }
    }
    return result;
}

/// The Windows attributes of what lies at name below parent, not followed.
bool attributesAt(int parent, const char* name, unsigned long* attributes) {
    struct stat status {};
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    unsigned long result = 0;
    if (S_ISLNK(status.st_mode)) {
        // A link to a directory is a directory junction or link on Windows.
        struct stat target {};
        // Flag 0 follows the link, unlike the call above. A dangling link fails here and is
        // reported as a reparse point without the directory bit.
        bool toDirectory = fstatat(parent, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        result =
            win32::kFileAttributeReparsePoint | (toDirectory ? win32::kFileAttributeDirectory : 0);
    } else if (S_ISDIR(status.st_mode)) {
        result = win32::kFileAttributeDirectory;
    } else {
        // Only the owner's write bit counts. Directories and links never get the read-only
        // attribute.
        result = (status.st_mode & S_IWUSR) == 0 ? win32::kFileAttributeReadOnly
                                                 : win32::kFileAttributeNormal;
    }
    *attributes = result;
    return true;
}

bool failRemoval(win32::ErrorCode code) {
    state().lastError = code;
    return false;
}

bool openAt(int parent, const std::string& parentPath, const std::string& name, bool listable,
            win32::TreeHandle* handle, unsigned long* attributes) {
    // Fills the caller's attributes before the open, so they are set even when the open itself
    // then fails.
    if (!attributesAt(parent, name.c_str(), attributes)) {
        return failRemoval(win32::errorFromErrno(errno));
    }
    // A link to a directory carries both bits and must count as a non-directory. Otherwise the
    // removal would step into the target, and closing a marked handle would try to remove a
    // directory where there is a link.
    bool isDirectory = (*attributes & win32::kFileAttributeDirectory) != 0 &&
                       (*attributes & win32::kFileAttributeReparsePoint) == 0;
    // Reading entries needs a readable descriptor. O_PATH merely refers to the object, which is
    // enough for the rest: with O_NOFOLLOW it can refer to a link itself, and it needs no read
    // permission on a file.
    int flags = isDirectory && listable ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW : O_PATH | O_NOFOLLOW;
    int descriptor = openat(parent, name.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0) {
        return failRemoval(win32::errorFromErrno(errno));
    }
    auto* opened = new TreeHandle;
    opened->descriptor = descriptor;
    opened->parentDescriptor = parent;
    opened->nameInParent = name;
    // The root has no parent path, so its name is already the full host path; entries below it add
    // one part each.
    opened->hostPath = parentPath.empty() ? name : parentPath + "/" + name;
    opened->directory = isDirectory;
    opened->readOnly = (*attributes & win32::kFileAttributeReadOnly) != 0;
    *handle = opened;
    return true;
}

TreeHandle& handleOf(win32::TreeHandle handle) {
    return *static_cast<TreeHandle*>(handle);
}

bool isEmptyDirectory(int descriptor) {
    // closedir also closes the descriptor it was given, so a duplicate is handed over and the
    // handle's own descriptor stays open.
    DIR* listing = fdopendir(dup(descriptor));
    if (listing == nullptr) {
        return false;
    }
    bool empty = true;
    while (dirent* entry = readdir(listing)) {
        // The entries for the directory itself and its parent are present even in an empty
        // directory, so they do not count.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(listing);
    return empty;
}

}  // namespace

}  // namespace fake_win32

namespace win32 {

using fake_win32::logRunCall;
using fake_win32::runMutex;
using fake_win32::state;

bool openTreeRoot(const WideChar* path, TreeHandle* handle, unsigned long* attributes) {
    std::lock_guard lock(runMutex());
    logRunCall(fake_win32::removalCall("OpenTreeRoot", fake_win32::toUtf8(path)));
    std::u16string_view text(path);
    if (!text.starts_with(u"\\\\?\\C:")) {
        return fake_win32::failRemoval(fake_win32::kErrorPathNotFound);
    }
    const std::string host = fake_win32::hostPath(text).string();
    const auto& locked = state().run.lockedDirectories;
    // A lock held by the code under test and one planted by lockAsAnotherRun look the same here,
    // so a run must unlock its own directory before removing it.
    if (std::find(locked.begin(), locked.end(), host) != locked.end()) {
        return fake_win32::failRemoval(fake_win32::kErrorSharingViolation);
    }
    return fake_win32::openAt(AT_FDCWD, "", host, true, handle, attributes);
}

bool openDirectoryListing(const WideChar* path, TreeHandle* handle) {
    std::lock_guard lock(runMutex());
    // Differs from openTreeRoot in ignoring locks: a directory held by a run can still be listed.
    logRunCall(fake_win32::removalCall("OpenDirectoryListing", fake_win32::toUtf8(path)));
    std::u16string_view text(path);
    if (!text.starts_with(u"\\\\?\\C:")) {
        return fake_win32::failRemoval(fake_win32::kErrorPathNotFound);
    }
    unsigned long attributes = 0;
    return fake_win32::openAt(AT_FDCWD, "", fake_win32::hostPath(text).string(), true, handle,
                              &attributes);
}

bool lockDirectory(const WideChar* path, DirectoryLock* lock, unsigned long* attributes) {
    std::lock_guard guard(runMutex());
    logRunCall("LockDirectory " + fake_win32::toUtf8(path));
    const std::string host = fake_win32::hostPath(path).string();
    if (!fake_win32::attributesAt(AT_FDCWD, host.c_str(), attributes)) {
        return fake_win32::failRemoval(win32::errorFromErrno(errno));
    }
    auto& locked = state().run.lockedDirectories;
    // The address of the stored string becomes the lock handle, so the container must keep its
    // elements in place while others come and go.
    locked.push_back(host);
    *lock = &locked.back();
    return true;
}

bool lockDirectoryToRename(const WideChar* path, DirectoryLock* lock, unsigned long* attributes) {
    return lockDirectory(path, lock, attributes);
}

void unlockDirectory(DirectoryLock lock) {
    std::lock_guard guard(runMutex());
    logRunCall("UnlockDirectory");
    state().run.lockedDirectories.remove_if(
        [lock](const std::string& path) { return static_cast<const void*>(&path) == lock; });
}

bool openTreeEntry(TreeHandle parent, const WideChar* name, unsigned long nameLength,
                   bool directory, TreeHandle* handle, unsigned long* attributes) {
    std::lock_guard lock(runMutex());
    // The name comes with a length and is not assumed to be terminated, so the view must be built
    // from both.
    std::string utf8Name = fake_win32::toUtf8(std::u16string_view(name, nameLength));
    const fake_win32::TreeHandle& above = fake_win32::handleOf(parent);
    return fake_win32::openAt(above.descriptor, above.hostPath, utf8Name, directory, handle,
                              attributes);
}

bool nextTreeEntry(TreeHandle directory, TreeEntry* entry) {
    std::lock_guard lock(runMutex());
    fake_win32::TreeHandle& opened = fake_win32::handleOf(directory);
    if (!opened.directory) {
        return false;
    }
    if (opened.listing == nullptr) {
        // Opened on the first read and kept in the handle, which is how successive calls move
        // through the entries. The duplicate leaves the handle's descriptor usable for
        // openTreeEntry after the listing is closed.
        opened.listing = fdopendir(dup(opened.descriptor));
        if (opened.listing == nullptr) {
            return false;
        }
    }
    dirent* next = readdir(opened.listing);
    if (next == nullptr) {
        return false;
    }
    std::u16string name = fake_win32::fromUtf8(next->d_name);
    // Gives the full length even when the copy below is cut to the buffer, so a value above
    // kTreeEntryNameCapacity shows the name is incomplete. No terminator is written.
    entry->nameLength = static_cast<unsigned long>(name.size());
    std::copy_n(name.begin(), std::min<size_t>(name.size(), kTreeEntryNameCapacity), entry->name);
    if (!fake_win32::attributesAt(opened.descriptor, next->d_name, &entry->attributes)) {
        entry->attributes = kFileAttributeNormal;  // gone since: the open will say so
    }
    return true;
}

bool setTreeAttributes(TreeHandle handle, unsigned long attributes) {
    std::lock_guard lock(runMutex());
    fake_win32::TreeHandle& opened = fake_win32::handleOf(handle);
    // Only clearing the read-only bit of a non-directory has an effect on the host. Other requests
    // report success and change nothing.
    if (opened.directory || (attributes & kFileAttributeReadOnly) != 0) {
        return true;
    }
    if (fchmodat(opened.parentDescriptor, opened.nameInParent.c_str(), 0644, 0) != 0) {
        return fake_win32::failRemoval(win32::errorFromErrno(errno));
    }
    opened.readOnly = false;
    return true;
}

bool markTreeEntryDeleted(TreeHandle handle) {
    std::lock_guard lock(runMutex());
    fake_win32::TreeHandle& opened = fake_win32::handleOf(handle);
    // Checked when marking, not when closing, so the entries below must have been closed, and
    // thereby deleted, before their directory is marked.
    if (opened.directory && !fake_win32::isEmptyDirectory(opened.descriptor)) {
        return fake_win32::failRemoval(fake_win32::kErrorDirectoryNotEmpty);
    }
    // A file still open elsewhere (blocked, held, being written), or
    // read-only, stays.
    const auto& held = state().run.heldFiles;
    bool isHeld = std::find(held.begin(), held.end(), opened.hostPath) != held.end() ||
                  fake_win32::isOpenForWriting(opened.hostPath);
    if (!opened.directory && (state().run.removalBlocked || isHeld || opened.readOnly)) {
        return fake_win32::failRemoval(kErrorAccessDenied);
    }
    opened.marked = true;
    return true;
}

void closeTreeHandle(TreeHandle handle) {
    std::lock_guard lock(runMutex());
    auto* opened = static_cast<fake_win32::TreeHandle*>(handle);
    if (opened->listing != nullptr) {
        closedir(opened->listing);
    }
    close(opened->descriptor);
    // Deletion happens only now. Until this point a marked entry still exists and would make its
    // parent count as not empty.
    if (opened->marked) {
        // Removes the entry by name in its parent. Without AT_REMOVEDIR a link is itself removed
        // and its target is left alone.
        unlinkat(opened->parentDescriptor, opened->nameInParent.c_str(),
                 opened->directory ? AT_REMOVEDIR : 0);
    }
    delete opened;
}

unsigned long fileAttributes(const WideChar* path) {
    std::lock_guard lock(runMutex());
    logRunCall(fake_win32::removalCall("GetFileAttributesW", fake_win32::toUtf8(path)));
    unsigned long attributes = 0;
    if (!fake_win32::attributesAt(AT_FDCWD, fake_win32::hostPath(path).c_str(), &attributes)) {
        // Takes errno straight after the failed lookup, before another call can overwrite it.
        state().lastError = win32::errorFromErrno(errno);
        return kInvalidFileAttributes;
    }
    return attributes;
}

bool onlyUserCanChange(const WideChar* path) {
    std::lock_guard lock(runMutex());
    logRunCall("OnlyUserCanChange " + fake_win32::toUtf8(path));
    const std::string host = fake_win32::hostPath(path).string();
    struct stat status {};
    const auto& open = state().run.openToOthers;
    // A path that does not exist gives false, just like one listed through openToOthers.
    return stat(host.c_str(), &status) == 0 &&
           std::find(open.begin(), open.end(), host) == open.end();
}

bool renameHeldDirectory(DirectoryLock held, const WideChar* to) {
    std::function<void()> hook;
    {
        std::lock_guard lock(runMutex());
        logRunCall("RenameHeldDirectory " + fake_win32::toUtf8(to));
        // Copied under the lock and run without it, so the hook may use the fake. It runs before
        // the target is checked, so a hook that creates the target makes the rename fail with
        // kErrorAlreadyExists.
        hook = state().run.beforeRename;
    }
    if (hook) {
        hook();
    }
    std::lock_guard lock(runMutex());
    auto* source = static_cast<std::string*>(held);
    const std::string target = fake_win32::hostPath(to).string();
    struct stat status {};
    // Checked first because the host's rename can silently replace an existing target, such as an
    // empty directory. lstat makes even a dangling link count as existing.
    if (lstat(target.c_str(), &status) == 0) {
        return fake_win32::failRemoval(kErrorAlreadyExists);
    }
    if (rename(source->c_str(), target.c_str()) != 0) {
        return fake_win32::failRemoval(win32::errorFromErrno(errno));
    }
    *source = target;  // the hold follows the directory
    return true;
}

void pause(unsigned long milliseconds) {
    std::lock_guard lock(runMutex());
    // Only logs the request; the calling thread does not sleep, so retry loops run at full speed
    // in tests.
    logRunCall(fake_win32::removalCall("Sleep", std::to_string(milliseconds)));
}

void acquireRemovalLock() {
    // The attempt without blocking shows whether the thread has to wait. If so, it counts itself
    // and wakes awaitRemovalLockWaiter before it blocks, having let go of runMutex so that the
    // holder can still make calls and release.
    if (!fake_win32::removalLock().try_lock()) {
        {
            std::lock_guard lock(runMutex());
            ++state().run.removalLockWaiters;
            fake_win32::runChanged().notify_all();
        }
        fake_win32::removalLock().lock();
        std::lock_guard lock(runMutex());
        --state().run.removalLockWaiters;
    }
    std::lock_guard lock(runMutex());
    // Recorded only after the lock is won; removalCall uses it to tell calls made under the lock
    // from those made outside it.
    state().run.removalLockOwner = std::this_thread::get_id();
}

void releaseRemovalLock() {
    {
        std::lock_guard lock(runMutex());
        // Cleared before unlocking. In the other order, the next thread could record itself as
        // owner and then have its entry wiped here.
        state().run.removalLockOwner.reset();
    }
    fake_win32::removalLock().unlock();
}

}  // namespace win32
