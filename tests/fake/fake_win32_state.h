#pragma once

// State shared by the fake's source files.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_win32.h"
#include "fake_win32_naming_state.h"
#include "fake_win32_run_state.h"

namespace fake_win32 {

struct Failure {
    Call call;
    int nth;
    win32::ErrorCode code;
};

struct FakeState {
    std::filesystem::path driveRoot;
    std::vector<Record> records;
    std::vector<Failure> failures;
    int shortWrite = -1;
    std::function<void(const std::filesystem::path&)> afterCreateDirectory;
    /// Files that CreateFileW opened and CloseHandle has not closed, with
    /// their host paths, oldest first; reached under runMutex().
    std::vector<std::pair<void*, std::string>> filesOpenForWriting;
    win32::ErrorCode lastError = 0;
    std::u16string home = u"C:\\Users\\tester";
    bool homeFails = false;
    int homeExpansions = 0;
    NamingState naming;
    RunState run;
};

FakeState& state();

/// Records the call; true (with lastError set) when a failure was asked for it.
bool recordAndCheckFailure(Call call, std::string path, size_t byteCount);

/// The files open for writing, which, as on Windows, cannot be deleted.
void rememberFileOpenForWriting(void* file, std::string hostPath);
void forgetFileOpenForWriting(void* file);
std::optional<void*> lastFileOpenForWriting();
/// The caller holds runMutex().
bool isOpenForWriting(const std::string& hostPath);

}  // namespace fake_win32
