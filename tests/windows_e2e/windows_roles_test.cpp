// Both roles of one launcher: the parent unpacks and starts the same file
// again; the second process recognises its parent, loads probe.dll from the
// run directory (probe.dll's own import, companion.dll, found there too) and
// calls run_code. Afterwards the run directory is gone.

#include <regex>

#include "windows_e2e_fixture.h"

namespace {

struct Location {
    const char* label;
    const wchar_t* directory;  ///< below the scratch directory; nullptr: where the build put it
    bool upperCaseName;        ///< started as PROBE.EXE
};

const Location kLocations[] = {
    {"as built", nullptr, false},
    {"directory with spaces", L"a directory with spaces", false},
    {"non-ASCII directory", L"r\u00e9pertoire \u00fc \U0001F600", false},
    {"upper-case name", L"upper", true},
};

class BothRolesTest : public WindowsLauncherTest, public ::testing::WithParamInterface<Location> {};

TEST_P(BothRolesTest, ChildRunsTheApplicationFromTheRunDirectoryWhichIsGoneAfterwards) {
    const Location& location = GetParam();
    fs::path launcher = location.directory == nullptr
                            ? builtLauncher(L"probe.exe")
                            : copyOfLauncher(L"probe.exe", location.directory);
    if (location.upperCaseName) {
        launcher.replace_filename(L"PROBE.EXE");
    }

    WindowsLauncherRun run(launchOf(launcher, {L"one"}));
    const WindowsOutcome outcome = run.finish();
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    const ProbeReport report = ProbeReport::parse(outcome.output);

    // run_code ran in a second process, which took the child role: it named
    // the launcher as its parent and used the launcher's run directory.
    const std::wstring launcherId = std::to_wstring(run.processId());
    EXPECT_NE(report.processId, run.processId());
    EXPECT_EQ(report.variable(L"TALVEX_ONEFILE_PARENT"), launcherId);
    const std::wregex runDirectoryDll(
        std::regex_replace(temporaryDirectory().wstring(), std::wregex(LR"([\\.^$|()\[\]{}*+?])"),
                           LR"(\$&)") +
        LR"(\\onefile_)" + launcherId + LR"(_[0-9]{6}_[A-Za-z0-9_-]{11}\\probe\.dll)");
    EXPECT_TRUE(std::regex_match(report.dllPath, runDirectoryDll)) << utf8FromWide(report.dllPath);
    EXPECT_EQ(report.companion, "companion.dll answers");
    EXPECT_EQ(report.data, "carried beside probe.dll");

    EXPECT_EQ(report.arguments.size(), 2u);
    EXPECT_EQ(report.arguments.at(1), L"one");
    EXPECT_EQ(report.variable(L"TALVEX_ORIGINAL_ARGV0"), launcher.wstring());
    const std::optional<std::wstring> directory = report.variable(L"TALVEX_ONEFILE_DIRECTORY");
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(_wcsicmp(directory->c_str(), directoryPart(launcher.wstring()).c_str()), 0)
        << utf8FromWide(*directory);

    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(Locations, BothRolesTest, ::testing::ValuesIn(kLocations),
                         [](const auto& instance) {
                             std::string name = instance.param.label;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
