// A launcher ended outright (TerminateProcess, as taskkill /F ends it) takes
// its application with it, whatever the application started, also when the
// launcher itself runs in a job (a service manager's, a CI runner's); the run
// directory that it could not remove goes with the next run. A live run's
// directory is never touched.

#include <fstream>

#include "windows_e2e_fixture.h"

namespace {

constexpr DWORD kEndLimitMilliseconds = 30000;

struct KilledCase {
    const char* label;
    const wchar_t* launcher;
    bool insideAJob;
};

class KilledLauncherTest : public WindowsLauncherTest,
                           public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledLauncherTest, TakesItsApplicationAlongAndTheNextRunRemovesItsDirectory) {
    WindowsLaunch launch = launchOf(builtLauncher(GetParam().launcher));
    launch.environment = {L"PROBE_DESCENDANT=1", L"PROBE_WAIT=1"};
    const HANDLE outerJob = GetParam().insideAJob ? CreateJobObjectW(nullptr, nullptr) : nullptr;
    if (GetParam().insideAJob) {
        launch.whileSuspended = [outerJob](DWORD processId) {
            const HANDLE launcher =
                OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId);
            ASSERT_TRUE(AssignProcessToJobObject(outerJob, launcher)) << GetLastError();
            CloseHandle(launcher);
        };
    }
    WindowsLauncherRun run(launch);
    const ProbeReport probe = reportUntilReady(run);
    ASSERT_NE(probe.descendantId, 0u) << "the probe could not start its descendant";
    // Held open, so that neither id can pass to another process meanwhile.
    const HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, probe.processId);
    const HANDLE descendant = OpenProcess(SYNCHRONIZE, FALSE, probe.descendantId);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(descendant, nullptr);

    run.kill();

    EXPECT_EQ(WaitForSingleObject(child, kEndLimitMilliseconds), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(descendant, kEndLimitMilliseconds), WAIT_OBJECT_0);
    CloseHandle(child);
    CloseHandle(descendant);
    const std::vector<fs::path> left = leftInTemporaryDirectory();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].filename().wstring().starts_with(L"onefile_" +
                                                         std::to_wstring(run.processId()) + L"_"))
        << left[0];

    const WindowsOutcome next = WindowsLauncherRun(launchOf(builtLauncher(L"probe.exe"))).finish();
    EXPECT_EQ(next.exitCode, 0u) << next.output << next.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
    if (outerJob != nullptr) {
        CloseHandle(outerJob);
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, KilledLauncherTest,
                         ::testing::Values(KilledCase{"RunCodeDll", L"probe.exe", false},
                                           KilledCase{"Program", L"console-program.exe", false},
                                           KilledCase{"RunCodeDllInsideAJob", L"probe.exe", true}),
                         [](const auto& instance) { return std::string(instance.param.label); });

using LingeringTest = WindowsLauncherTest;

// A helper that the application started and left running still finds its
// files: the launcher ends, and removes the run directory, after the last of
// the application's processes, and passes the application's exit code on.
TEST_F(LingeringTest, WhatTheApplicationLeftRunningKeepsItsFilesUntilItEnds) {
    for (const wchar_t* entry : {L"probe.exe", L"console-program.exe"}) {
        SCOPED_TRACE(utf8FromWide(entry));
        const fs::path marker = scratch() / (std::wstring(entry) + L"-helper-saw.txt");
        WindowsLaunch launch = launchOf(builtLauncher(entry));
        launch.environment = {L"PROBE_LINGER=" + marker.wstring(), L"PROBE_EXIT_CODE=7"};
        const WindowsOutcome outcome = WindowsLauncherRun(launch).finish();
        EXPECT_EQ(outcome.exitCode, 7u) << outcome.output << outcome.errors;
        const ProbeReport probe = ProbeReport::parse(outcome.output);
        EXPECT_NE(probe.descendantId, 0u) << outcome.output;
        std::ifstream saw(marker);
        std::string presence;
        saw >> presence;
        EXPECT_EQ(presence, "present");
        EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
    }
}

using LiveRunTest = WindowsLauncherTest;

TEST_F(LiveRunTest, ItsDirectoryIsLeftAloneByTheRunsBesideIt) {
    WindowsLaunch waiting = launchOf(builtLauncher(L"probe.exe"));
    waiting.environment = {L"PROBE_WAIT=1"};
    WindowsLauncherRun live(waiting);
    const ProbeReport probe = reportUntilReady(live);
    const std::vector<fs::path> held = leftInTemporaryDirectory();
    ASSERT_EQ(held.size(), 1u);

    const WindowsOutcome other = WindowsLauncherRun(launchOf(builtLauncher(L"probe.exe"))).finish();
    EXPECT_EQ(other.exitCode, 0u) << other.output << other.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), held);
    EXPECT_TRUE(fs::exists(held[0] / L"probe.dll"));

    live.kill();
    EXPECT_TRUE(processEndsWithin(probe.processId, kEndLimitMilliseconds));
}

}  // namespace
