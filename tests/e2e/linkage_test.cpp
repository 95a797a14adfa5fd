#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "e2e_fixture.h"

namespace {

using ::testing::ElementsAre;

std::vector<std::string> neededLibraries(const fs::path& executable) {
    LaunchOptions options;
    options.program = "readelf";
    options.arguments = {"readelf", "--dynamic", executable.string()};
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.errors;

    std::vector<std::string> needed;
    const std::regex neededLine(R"(\(NEEDED\)\s+Shared library: \[(.*)\])");
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, neededLine)) {
            needed.push_back(match[1]);
        }
    }
    return needed;
}

// A launcher runs on any system with the C library; nothing else may be
// required of it. Sanitizer builds add their own runtimes, which are left out there.
TEST_F(LauncherTest, NeedsOnlyTheCLibrary) {
    std::vector<std::string> needed = neededLibraries(probeLauncher());
    std::erase_if(needed, [](const std::string& library) {
        return ONEFILE_E2E_SANITIZED &&
               (library.starts_with("libasan.") || library.starts_with("libubsan."));
    });
    EXPECT_THAT(needed, ElementsAre("libc.so.6"));
}

}  // namespace
