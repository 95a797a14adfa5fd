#pragma once

// State shared by the fake's source files.

#include <filesystem>
#include <string>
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

}  // namespace fake_win32
