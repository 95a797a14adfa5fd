// A package file whose path below the run directory passes 300 characters
// (five directories of 54 characters and deep.txt, which the build puts into
// probe.exe's package): the launcher unpacks it, the application reads it,
// and the run directory is removed with it.

#include "windows_e2e_fixture.h"

namespace {

using LongPathTest = WindowsLauncherTest;

std::wstring deepName() {
    std::wstring name;
    for (int i = 0; i < 5; ++i) {
        name += std::wstring(54, L'd') + L"\\";
    }
    return name + L"deep.txt";
}

TEST_F(LongPathTest, AFileBeyond300CharactersIsUnpackedAndRemoved) {
    WindowsLaunch launch = launchOf(builtLauncher(L"probe.exe"));
    launch.environment.push_back(L"PROBE_READ_FILE=" + deepName());
    const WindowsOutcome outcome = WindowsLauncherRun(launch).finish();
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    const ProbeReport report = ProbeReport::parse(outcome.output);

    EXPECT_EQ(report.read, "found at the end of a long path");
    const size_t pathLength = directoryPart(report.dllPath).size() + 1 + deepName().size();
    EXPECT_GT(pathLength, 300u);
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

}  // namespace
