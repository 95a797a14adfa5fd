// Ctrl+C on the launcher's console: the parent gives the child time to end,
// and only then removes the run directory. Console events need a console:
// CTest runs this suite on a pseudo-terminal (see on_terminal), where Wine
// delivers the event to every process attached, the GUI-subsystem launcher
// and its child included. A console launcher leaves Ctrl+C to the program
// that shares its console, which decides whether to end and with what code.

#include <fstream>

#include "windows_e2e_fixture.h"

namespace {

using ConsoleEventTest = WindowsLauncherTest;

BOOL WINAPI keepTheTestRunning(DWORD) {
    return TRUE;
}

TEST_F(ConsoleEventTest, CtrlCLetsTheChildEndBeforeTheRunDirectoryGoes) {
    const fs::path marker = scratch() / L"child-saw.txt";
    WindowsLaunch launch = launchOf(builtLauncher(L"probe.exe"));
    launch.environment.push_back(L"PROBE_ON_CONSOLE_EVENT=" + marker.wstring());
    WindowsLauncherRun run(launch);

    std::string line;
    std::string report;
    while ((line = run.readLine()) != "ready") {
        report += line + "\n";
    }
    const ProbeReport probe = ProbeReport::parse(report);
    const HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, probe.processId);
    ASSERT_NE(child, nullptr) << "the child role process is gone before the event";

    ASSERT_TRUE(SetConsoleCtrlHandler(keepTheTestRunning, TRUE));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        << "no console: run this test on a terminal (error " << GetLastError() << ")";
    const WindowsOutcome outcome = run.finish();

    // The launcher ended after its child, and the child, pausing in its own
    // handler, still found the run directory in place.
    EXPECT_EQ(WaitForSingleObject(child, 0), WAIT_OBJECT_0);
    CloseHandle(child);
    std::ifstream saw(marker);
    std::string childSaw;
    std::getline(saw, childSaw);
    EXPECT_EQ(childSaw, "present") << outcome.output << outcome.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

TEST_F(ConsoleEventTest, AConsoleProgramDecidesOnCtrlCAndItsExitCodeComesBack) {
    const fs::path marker = scratch() / L"program-saw.txt";
    WindowsLaunch launch = launchOf(builtLauncher(L"console-program.exe"));
    launch.environment.push_back(L"PROBE_ON_CONSOLE_EVENT=" + marker.wstring());
    WindowsLauncherRun run(launch);

    std::string line;
    std::string report;
    while ((line = run.readLine()) != "ready") {
        report += line + "\n";
    }
    EXPECT_EQ(ProbeReport::parse(report).console, "shared");

    ASSERT_TRUE(SetConsoleCtrlHandler(keepTheTestRunning, TRUE));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        << "no console: run this test on a terminal (error " << GetLastError() << ")";
    const WindowsOutcome outcome = run.finish();

    // The program's own exit code, not the one of a launcher ended by Ctrl+C.
    EXPECT_EQ(outcome.exitCode, 42u) << outcome.output << outcome.errors;
    std::ifstream saw(marker);
    std::string programSaw;
    std::getline(saw, programSaw);
    EXPECT_EQ(programSaw, "present");
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

}  // namespace
