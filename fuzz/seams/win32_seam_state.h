#pragma once

// State shared by the Win32 seam's source files; reset starts it afresh.

#include <map>
#include <string>
#include <vector>

#include "seams/win32_seam.h"

namespace win32_seam {

struct Failure {
    Call call;
    int nth;
    win32::ErrorCode code;
};

struct SeamState {
    std::string driveRoot;
    std::vector<Failure> failures;
    int callCounts[3] = {};  // by Call
    int shortWrite = -1;
    win32::ErrorCode lastError = 0;
    bool homeFails = false;
    std::map<std::u16string, std::u16string> environment;  // names in upper case
};

SeamState& state();

}  // namespace win32_seam
