// Launchers whose attached data the launcher cannot use: one line of our own
// text, exit status 2, and no run directory left behind.

#include "windows_e2e_fixture.h"

namespace {

using FailureTest = WindowsLauncherTest;

/// Standard output without the carriage returns of the runtime's text mode.
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST_F(FailureTest, ApplicationWithoutRunCodeExport) {
    const WindowsOutcome outcome =
        WindowsLauncherRun(launchOf(builtLauncher(L"no-run-code.exe"))).finish();
    EXPECT_EQ(outcome.exitCode, 2u);
    // The child's message; the parent then removes the run directory.
    EXPECT_EQ(withoutCarriageReturns(outcome.output), "Error, DLL entry point not found.\n");
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

TEST_F(FailureTest, WrongHeader) {
    const WindowsOutcome outcome =
        WindowsLauncherRun(launchOf(builtLauncher(L"wrong-header.exe"))).finish();
    EXPECT_EQ(outcome.exitCode, 2u);
    EXPECT_EQ(withoutCarriageReturns(outcome.output),
              "Error, couldn't find attached data header.\n");
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

}  // namespace
