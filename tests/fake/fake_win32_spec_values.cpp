/*
 * Plays the Win32 calls that give the temporary directory, the user's folders and the program's
 * argument, all from values that a test scripts. The setters write into the shared state(), and
 * the functions in namespace win32 answer from it, so a test scripts first and then runs the code
 * that asks. The two path calls are also logged in naming.calls, failed ones included.
 */
#include <algorithm>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "fake_win32_state.h"
#include "platform/win32_spec_values.h"

namespace fake_win32 {

namespace {
constexpr win32::ResultCode kResultFail = -2147467259;  // E_FAIL, 0x80004005
}

void setHomeDirectory(std::u16string home) {
    state().home = std::move(home);
}

void failHomeExpansion() {
    state().homeFails = true;
}

int homeExpansionCount() {
    return state().homeExpansions;
}

void setTemporaryPath(std::u16string path) {
    state().naming.temporaryPath = std::move(path);
}

void failTemporaryPath() {
    state().naming.temporaryPathFails = true;
}

void setLocalAppData(std::u16string path) {
    state().naming.localAppData = std::move(path);
}

void failFolder(win32::FolderId folder, win32::ResultCode result) {
    state().naming.folderFailures[folder] = result;
}

void setProgramArgument(std::optional<std::u16string> argument) {
    state().naming.programArgument = std::move(argument);
}

}  // namespace fake_win32

namespace win32 {

using fake_win32::state;

unsigned long temporaryPath(unsigned long capacity, WideChar* buffer) {
    state().naming.calls.push_back("GetTempPathW " + std::to_string(capacity));
    const std::u16string& path = state().naming.temporaryPath;
    if (state().naming.temporaryPathFails) {
        return 0;
    }
    // The result counts the terminator only when the buffer is too small: for a path of 7 units,
    // capacity 7 writes nothing and returns 8, while capacity 8 copies all 8 units and returns 7.
    if (path.size() + 1 > capacity) {
        return static_cast<unsigned long>(path.size() + 1);
    }
    std::copy_n(path.c_str(), path.size() + 1, buffer);
    return static_cast<unsigned long>(path.size());
}

ResultCode folderPath(FolderId folder, WideChar path[kFolderPathCapacity]) {
    state().naming.calls.push_back("SHGetFolderPathW " + std::to_string(folder));
    const std::u16string* value = nullptr;
    if (folder == kFolderProfile) {
        // Counted before the failure check, so homeExpansionCount() includes the calls that fail.
        ++state().homeExpansions;
        if (state().homeFails) {
            return fake_win32::kResultFail;
        }
        value = &state().home;
    } else if (folder == kFolderLocalAppData) {
        value = &state().naming.localAppData;
    } else {
        return fake_win32::kResultFail;
    }
    // Looked up after homeFails, which therefore wins for the profile folder with E_FAIL.
    auto failure = state().naming.folderFailures.find(folder);
    if (failure != state().naming.folderFailures.end()) {
        return failure->second;
    }
    if (value->size() + 1 > kFolderPathCapacity) {
        return fake_win32::kResultFail;
    }
    std::copy_n(value->c_str(), value->size() + 1, path);
    return kResultOk;
}

const WideChar* programArgument() {
    // Bound by reference, so the returned pointer reaches into the state itself and lasts only
    // until the next setProgramArgument.
    const std::optional<std::u16string>& argument = state().naming.programArgument;
    return argument ? argument->c_str() : nullptr;
}

}  // namespace win32
