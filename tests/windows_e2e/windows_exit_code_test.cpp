// The parent role exits with the child's 32-bit exit code unchanged, however
// large, and removes the run directory.

#include "windows_e2e_fixture.h"

namespace {

class ExitCodeTest : public WindowsLauncherTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ExitCodeTest, PassesThroughAllThirtyTwoBits) {
    WindowsLaunch launch = launchOf(builtLauncher(L"probe.exe"));
    launch.environment.push_back(L"PROBE_EXIT_CODE=" + std::to_wstring(GetParam()));
    const WindowsOutcome outcome = WindowsLauncherRun(launch).finish();
    EXPECT_EQ(outcome.exitCode, GetParam()) << outcome.output << outcome.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

// 258 has a low byte of 2, the launcher's own failure status; 0xC0000005 is
// the code of an access violation.
INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeTest, ::testing::Values(0u, 3u, 258u, 0xC0000005u),
                         [](const auto& instance) { return std::to_string(instance.param); });

}  // namespace
