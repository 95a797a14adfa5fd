// Launchers whose attached data the launcher cannot use: one line of our own
// text, exit status 2, and no run directory left behind, also when the
// failure comes halfway through the unpacking. The line names the cause: the
// module that the application lacks, the path that the system's text is
// about, the name that would leave the run directory.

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

TEST_F(FailureTest, ADllWithoutItsImportNamesIt) {
    const WindowsOutcome outcome =
        WindowsLauncherRun(launchOf(builtLauncher(L"missing-companion.exe"))).finish();
    EXPECT_EQ(outcome.exitCode, 2u);
    EXPECT_TRUE(outcome.errors.starts_with(
        "Error, load DLL: 'companion.dll', which it needs, was not found. ([Error 126] "))
        << outcome.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

TEST_F(FailureTest, AProgramWithoutItsImportNamesItAndKeepsItsExitCode) {
    const WindowsOutcome outcome =
        WindowsLauncherRun(launchOf(builtLauncher(L"program-missing-companion.exe"))).finish();
    EXPECT_EQ(outcome.exitCode, 0xC0000135u);  // STATUS_DLL_NOT_FOUND
    // After whatever the system's loader said.
    EXPECT_NE(withoutCarriageReturns(outcome.errors)
                  .find("Error, the application could not start: 'companion.dll', which it "
                        "needs, was not found.\n"),
              std::string::npos)
        << outcome.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

TEST_F(FailureTest, AnEntryThatIsNoProgramIsNamedInTheSystemText) {
    const WindowsOutcome outcome =
        WindowsLauncherRun(launchOf(builtLauncher(L"text-entry.exe"))).finish();
    EXPECT_EQ(outcome.exitCode, 2u);
    EXPECT_TRUE(outcome.errors.starts_with("Error, load DLL. ([Error 193] ")) << outcome.errors;
    EXPECT_NE(outcome.errors.find("\\notes.txt"), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("%1"), std::string::npos) << outcome.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

TEST_F(FailureTest, ANameThatWouldLeaveTheRunDirectoryEndsTheUnpackingAndNothingStays) {
    const WindowsOutcome outcome =
        WindowsLauncherRun(launchOf(builtLauncher(L"escaping-name.exe"))).finish();
    EXPECT_EQ(outcome.exitCode, 2u);
    EXPECT_EQ(withoutCarriageReturns(outcome.errors),
              "Error, attached data holds a name that is not a path below the run directory: "
              "'..\\escaped.txt'.\n");
    // inside.txt was unpacked before the name came; escaped.txt would lie
    // beside the run directory.
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

TEST_F(FailureTest, AttachedDataCutShortEndsTheUnpackingAndNothingStays) {
    const WindowsOutcome outcome =
        WindowsLauncherRun(launchOf(builtLauncher(L"cut-frame.exe"))).finish();
    EXPECT_EQ(outcome.exitCode, 2u);
    EXPECT_EQ(withoutCarriageReturns(outcome.output), "Error, couldn't decode attached data.\n");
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
