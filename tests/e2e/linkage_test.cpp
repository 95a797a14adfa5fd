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

// A launcher runs on any Linux: it needs no shared library at all, not even
// the C library. Sanitizer builds link the system's C library and their
// runtimes dynamically, so they are left out.
TEST_F(LauncherTest, NeedsNoSharedLibrary) {
    if (ONEFILE_E2E_SANITIZED) {
        GTEST_SKIP() << "sanitizer builds link the launcher dynamically";
    }
    EXPECT_THAT(neededLibraries(probeLauncher()), ElementsAre());
}

}  // namespace
