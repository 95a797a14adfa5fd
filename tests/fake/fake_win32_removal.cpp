#include <sys/stat.h>

#include "fake_win32.h"
#include "fake_win32_run_state.h"
#include "fake_win32_state.h"
#include "platform/win32_removal.h"

namespace fake_win32 {

void blockRemoval() {
    std::lock_guard lock(runMutex());
    state().run.removalBlocked = true;
}

namespace {

std::mutex& removalLock() {
    static std::mutex lock;
    return lock;
}

/// The call's log text, marked when the calling thread does not hold the
/// removal lock.
std::string removalCall(const char* name, const std::string& argument) {
    std::string call = std::string(name) + " " + argument;
    if (state().run.removalLockOwner != std::this_thread::get_id()) {
        call += " (unlocked)";
    }
    return call;
}

}  // namespace

}  // namespace fake_win32

namespace win32 {

using fake_win32::logRunCall;
using fake_win32::runMutex;
using fake_win32::state;

void deleteTree(const WideChar* pathList) {
    std::lock_guard lock(runMutex());
    std::u16string_view path(pathList);
    // The shell reads paths up to an empty one: the list ends in two NULs.
    std::string call = fake_win32::removalCall("SHFileOperationW", fake_win32::toUtf8(path));
    if (pathList[path.size() + 1] != 0) {
        call += " (list not ended)";
    }
    logRunCall(call);
    if (!state().run.removalBlocked && path.size() >= 2 && path[1] == u':') {
        std::error_code ignored;
        std::filesystem::remove_all(fake_win32::hostPath(path), ignored);
    }
}

unsigned long fileAttributes(const WideChar* path) {
    std::lock_guard lock(runMutex());
    logRunCall(fake_win32::removalCall("GetFileAttributesW", fake_win32::toUtf8(path)));
    struct stat status {};
    if (stat(fake_win32::hostPath(path).c_str(), &status) != 0) {
        return kInvalidFileAttributes;
    }
    constexpr unsigned long kFileAttributeNormal = 0x80;
    return S_ISDIR(status.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
}

void pause(unsigned long milliseconds) {
    std::lock_guard lock(runMutex());
    logRunCall(fake_win32::removalCall("Sleep", std::to_string(milliseconds)));
}

void acquireRemovalLock() {
    fake_win32::removalLock().lock();
    std::lock_guard lock(runMutex());
    state().run.removalLockOwner = std::this_thread::get_id();
}

void releaseRemovalLock() {
    {
        std::lock_guard lock(runMutex());
        state().run.removalLockOwner.reset();
    }
    fake_win32::removalLock().unlock();
}

}  // namespace win32
