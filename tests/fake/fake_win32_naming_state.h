/*
 * Holds the scripted answers and the recorded calls behind the fake's naming calls, grouped by the
 * kind of call they serve. The test-side setters change these members, while the fake calls read
 * them and append to the logs. The default values are the answers given when a test scripts
 * nothing.
 */
#pragma once

// The fake's state for the Win32 calls behind the Windows naming.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_win32_naming.h"

namespace fake_win32 {

struct NamingState {
    std::map<std::u16string, std::u16string> environment;  // names in upper case
    std::vector<EnvironmentWrite> environmentWrites;
    bool environmentWritesFail = false;

    unsigned long processId = 4242;
    uint64_t systemTime = 133000000001234567;
    int64_t performanceCounter = 0x0000123487654321;
    int performanceCounterReads = 0;
    uint64_t tickCount = 0;
    uint64_t tickStep = 0;

    std::u16string temporaryPath = u"C:\\Users\\tester\\AppData\\Local\\Temp\\";
    bool temporaryPathFails = false;
    std::u16string localAppData = u"C:\\Users\\tester\\AppData\\Local";
    std::map<win32::FolderId, win32::ResultCode> folderFailures;
    std::optional<std::u16string> programArgument = u"C:\\Apps\\launcher.exe";

    std::u16string moduleFileName = u"C:\\Apps\\launcher.exe";
    // Doubles as the list of openable paths: openForQuery refuses a path that has no entry here.
    std::map<std::u16string, std::u16string> finalPaths;
    bool finalPathFunctionMissing = false;
    bool finalPathFails = false;
    std::map<std::u16string, std::u16string> shortPaths;
    bool shortPathsGrow = false;
    std::map<std::u16string, std::u16string> fullPaths;

    std::vector<std::string> calls;
    std::map<uintptr_t, std::u16string> openHandles;  // handle -> the path opened
    // Starts above zero, so the first handle given out cannot be mistaken for null.
    uintptr_t nextHandle = 0x1000;
};

}  // namespace fake_win32
