#include "run/windows/run_directory_windows.h"

#include "char_text.h"
#include "naming/naming_windows.h"
#include "platform/win32_environment.h"
#include "platform/win32_files.h"
#include "platform/win32_removal.h"
#include "platform/win32_run_directory.h"
#include "run/fatal_stop.h"
#include "run/windows/messages.h"
#include "run/windows/run_state_windows.h"

namespace {

constexpr int kCreationAttempts = 8;

constexpr AsciiLiteral<WideChar, 21> kStartVariable("TALVEX_ONEFILE_START");
constexpr AsciiLiteral<WideChar, 23> kTimeMicrosecondsVariable("TALVEX_ONEFILE_TIME_US");
constexpr AsciiLiteral<WideChar, 22> kRandomVariable("TALVEX_ONEFILE_RANDOM");

[[noreturn]] void failCreation(win32::ErrorCode code) {
    printWindowsErrorNaming("Error, couldn't create the run directory", runDirectory, ".", code,
                            runDirectory);
    exitAfterFailure(2);
}

/// Draws new run identity values: the next expansion computes fresh ones for
/// the placeholders that the spec uses.
void forgetRunIdentity() {
    win32::setEnvironmentVariable(kStartVariable.text, nullptr);
    win32::setEnvironmentVariable(kTimeMicrosecondsVariable.text, nullptr);
    win32::setEnvironmentVariable(kRandomVariable.text, nullptr);
}

/// Where the first directory below the root of an extended-length path
/// starts: after "\\?\C:\" or "\\?\UNC\server\share\"; 0 for a form with no
/// such root, whose levels are not made.
size_t firstLevelOf(const WideChar* path) {
    auto startsWith = [path](const char* prefix) {
        for (size_t i = 0; prefix[i] != 0; ++i) {
            if (path[i] != static_cast<WideChar>(prefix[i])) {
                return false;
            }
        }
        return true;
    };
    if (startsWith("\\\\?\\UNC\\")) {
        size_t at = 8;
        for (int separators = 0; separators < 2; ++at) {
            if (path[at] == 0) {
                return 0;
            }
            separators += path[at] == '\\' ? 1 : 0;
        }
        return at;
    }
    if (startsWith("\\\\?\\") && path[4] != 0 && path[5] == ':' && path[6] == '\\') {
        return 7;
    }
    return 0;
}

/// Makes the run directory that runDirectoryExtended names; false with the
/// system's code when it cannot.
bool createRunDirectory(win32::ErrorCode* code) {
    if (win32::createDirectory(runDirectoryExtended)) {
        return true;
    }
    *code = win32::lastError();
    if (*code == win32::kErrorAlreadyExists) {
        return false;
    }
    makeMissingParents(runDirectoryExtended);
    if (win32::createDirectory(runDirectoryExtended)) {
        return true;
    }
    *code = win32::lastError();
    return false;
}

/// Holds the directory just made, once it shows to be one: a reparse point
/// at its name now was put there by someone else, and is never written
/// through.
void holdRunDirectory() {
    win32::DirectoryLock lock = nullptr;
    win32::ErrorCode code = 0;
    if (!holdPlainDirectory(runDirectoryExtended, &lock, &code)) {
        failCreation(code);
    }
    runDirectoryLock.store(lock);
}

}  // namespace

void makeMissingParents(WideChar* path) {
    const size_t first = firstLevelOf(path);
    if (first == 0) {
        return;
    }
    for (size_t i = first; path[i] != 0; ++i) {
        if (path[i] == '\\') {
            path[i] = 0;
            win32::createDirectory(path);
            path[i] = '\\';
        }
    }
}

bool holdPlainDirectory(const WideChar* path, win32::DirectoryLock* lock, win32::ErrorCode* code) {
    unsigned long attributes = 0;
    if (!win32::lockDirectory(path, lock, &attributes)) {
        *code = win32::lastError();
        return false;
    }
    if ((attributes & win32::kFileAttributeDirectory) == 0 ||
        (attributes & win32::kFileAttributeReparsePoint) != 0) {
        win32::unlockDirectory(*lock);
        *code = win32::kErrorAlreadyExists;
        return false;
    }
    return true;
}

void nameRunDirectory(const WideChar* spec) {
    if (!expandSpec(runDirectory, spec, kFullPathCapacity)) {
        failExpandSpec(spec);
    }
    makeFullPath(runDirectory);
}

void makeRunDirectory(const WideChar* spec) {
    WideChar previous[kFullPathCapacity] = {0};
    for (int attempt = 1;; ++attempt) {
        nameRunDirectory(spec);
        makeExtendedLengthPath(runDirectory, runDirectoryExtended, kExtendedPathCapacity);
        win32::ErrorCode code = 0;
        if (createRunDirectory(&code)) {
            break;
        }
        // A spec whose name does not change with the run identity cannot do
        // better on a second try.
        if (code != win32::kErrorAlreadyExists || textEquals(previous, runDirectory) ||
            attempt == kCreationAttempts) {
            failCreation(code);
        }
        copyText(previous, kFullPathCapacity, runDirectory);
        forgetRunIdentity();
    }
    holdRunDirectory();
}

void releaseRunDirectoryLock() {
    if (win32::DirectoryLock lock = runDirectoryLock.exchange(nullptr); lock != nullptr) {
        win32::unlockDirectory(lock);
    }
}
