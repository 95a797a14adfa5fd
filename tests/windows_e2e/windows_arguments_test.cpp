// Arguments reach run_code exactly as the user's program passed them,
// through the parent's splitting and the child command line it rebuilds,
// empty ones included. Element 0 becomes the launcher's module path.

#include "windows_e2e_fixture.h"

namespace {

using ArgumentsTest = WindowsLauncherTest;

TEST_F(ArgumentsTest, RoundTripIntoRunCode) {
    const std::vector<std::wstring> awkward = {
        L"plain",
        L"with space",
        L"tab\there",
        L"line\nfeed",
        L"say \"hi\"",
        L"\"",
        L"trailing\\",
        L"trailing with space\\",
        L"two trailing\\\\",
        L"C:\\mid\\\\dle\\\\\\path",
        L"a\\\"b",
        L"\\\"",
        L"\\\\\"quoted\\\\\"",
        L"\u00fcn\u00efc\u00f6d\u00e9 \u4e2d\u6587",
        L"surrogate pair \U0001F600",
        L"*.txt",
        L"-",
    };
    // Empty arguments first, in the middle (one and two in a row) and last.
    std::vector<std::wstring> given = {L""};
    given.insert(given.end(), awkward.begin(), awkward.begin() + 5);
    given.push_back(L"");
    given.insert(given.end(), awkward.begin() + 5, awkward.begin() + 10);
    given.insert(given.end(), {L"", L""});
    given.insert(given.end(), awkward.begin() + 10, awkward.end());
    given.push_back(L"");

    // A file the glob would match, had anyone on the way expanded it.
    const fs::path launcher = builtLauncher(L"probe.exe");
    WindowsLaunch launch = launchOf(launcher, given);
    fs::create_directories(launch.workingDirectory);
    FILE* file = _wfopen((fs::path(launch.workingDirectory) / L"match.txt").c_str(), L"w");
    ASSERT_NE(file, nullptr);
    fclose(file);

    const WindowsOutcome outcome = WindowsLauncherRun(launch).finish();
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    const ProbeReport report = ProbeReport::parse(outcome.output);

    std::vector<std::wstring> expected = {launcher.wstring()};
    expected.insert(expected.end(), given.begin(), given.end());
    ASSERT_EQ(report.arguments.size(), expected.size());
    EXPECT_EQ(_wcsicmp(report.arguments[0].c_str(), expected[0].c_str()), 0)
        << utf8FromWide(report.arguments[0]);
    for (size_t i = 1; i < expected.size(); ++i) {
        EXPECT_EQ(report.arguments[i], expected[i])
            << "argument " << i << ": " << utf8FromWide(expected[i]);
    }
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

}  // namespace
