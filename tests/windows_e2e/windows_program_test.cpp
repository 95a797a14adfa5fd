// A program as the package's entry: the launcher unpacks it and starts it
// itself, with the user's arguments (empty ones included), its own console
// and standard handles, passes its exit code on and removes the run
// directory. Its launcher is a program of the same subsystem. A real console
// program (the zstd tool built from Debian's sources) works as it does
// unpacked.

#include <fstream>
#include <regex>

#include "windows_e2e_fixture.h"

namespace {

using ProgramEntryTest = WindowsLauncherTest;

/// The Subsystem field of a PE file's optional header.
WORD subsystemOf(const fs::path& program) {
    std::ifstream file(program, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    file.read(reinterpret_cast<char*>(&dos), sizeof dos);
    IMAGE_NT_HEADERS64 headers{};
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&headers), sizeof headers);
    return headers.OptionalHeader.Subsystem;
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST_F(ProgramEntryTest, TheLauncherTakesTheSubsystemOfItsApplication) {
    const struct {
        const wchar_t* launcher;
        WORD subsystem;
    } cases[] = {
        {L"probe.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},        // a run_code DLL, by default
        {L"console-dll.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI},  // packed with --subsystem console
        {L"console-program.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI},
        {L"gui-program.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
        {L"zstd-tool.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(subsystemOf(builtLauncher(example.launcher)), example.subsystem)
            << utf8FromWide(example.launcher);
    }
    // A console launcher of a run_code DLL runs it as ever, a GUI launcher
    // its GUI program.
    for (const wchar_t* launcher : {L"console-dll.exe", L"gui-program.exe"}) {
        WindowsLaunch launch = launchOf(builtLauncher(launcher), {L"x", L""});
        launch.environment.push_back(L"PROBE_EXIT_CODE=7");
        const WindowsOutcome outcome = WindowsLauncherRun(launch).finish();
        EXPECT_EQ(outcome.exitCode, 7u) << outcome.output << outcome.errors;
        const ProbeReport report = ProbeReport::parse(outcome.output);
        EXPECT_EQ(report.companion, "companion.dll answers");
        EXPECT_EQ(report.arguments.size(), 3u);
        EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
    }
}

TEST_F(ProgramEntryTest, TheProgramGetsEveryArgumentAndItsExitCodeComesBack) {
    const fs::path launcher = builtLauncher(L"console-program.exe");
    const std::vector<std::wstring> given = {
        L"",           L"plain",  L"with space",
        L"",           L"",       L"say \"hi\"",
        L"trailing\\", L"a\\\"b", L"\u00fcn\u00efc\u00f6d\u00e9 \U0001F600",
        L"*.txt",      L""};
    WindowsLaunch launch = launchOf(launcher, given);
    launch.environment.push_back(L"PROBE_EXIT_CODE=0xC0000409");
    WindowsLauncherRun run(launch);
    const WindowsOutcome outcome = run.finish();
    ASSERT_EQ(outcome.exitCode, 0xC0000409u) << outcome.output << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    const ProbeReport report = ProbeReport::parse(outcome.output);

    ASSERT_EQ(report.arguments.size(), given.size() + 1);
    EXPECT_EQ(_wcsicmp(report.arguments[0].c_str(), launcher.c_str()), 0)
        << utf8FromWide(report.arguments[0]);
    for (size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(report.arguments[i + 1], given[i]) << "argument " << i + 1;
    }
    // The program itself runs from the run directory as the launcher's child;
    // no second launcher process takes part.
    const std::wstring launcherId = std::to_wstring(run.processId());
    EXPECT_EQ(report.variable(L"TALVEX_ONEFILE_PARENT"), launcherId);
    const std::wregex inRunDirectory(LR"(.*\\onefile_)" + launcherId +
                                     LR"(_[0-9]{6}_[A-Za-z0-9_-]{11}\\console-probe\.exe)");
    EXPECT_TRUE(std::regex_match(report.dllPath, inRunDirectory)) << utf8FromWide(report.dllPath);
    EXPECT_EQ(report.companion, "companion.dll answers");
    EXPECT_EQ(report.variable(L"TALVEX_ORIGINAL_ARGV0"), launcher.wstring());
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

// Its console is the launcher's: see ConsoleEventTest, which has one.
TEST_F(ProgramEntryTest, TheProgramRunsInTheLaunchersWorkingDirectoryAndWindowState) {
    WindowsLaunch launch = launchOf(builtLauncher(L"gui-program.exe"));
    launch.showWindow = SW_SHOWMINNOACTIVE;
    const WindowsOutcome outcome = WindowsLauncherRun(launch).finish();
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    const ProbeReport report = ProbeReport::parse(outcome.output);
    EXPECT_EQ(report.showWindow, std::to_string(SW_SHOWMINNOACTIVE));
    EXPECT_EQ(_wcsicmp(report.workingDirectory.c_str(), launch.workingDirectory.c_str()), 0)
        << utf8FromWide(report.workingDirectory);
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

class ZstdToolTest : public WindowsLauncherTest {
  protected:
    WindowsOutcome zstd(const std::vector<std::wstring>& arguments) {
        return WindowsLauncherRun(launchOf(builtLauncher(L"zstd-tool.exe"), arguments)).finish();
    }
    fs::path inWorkingDirectory(const wchar_t* name) const { return scratch() / L"cwd" / name; }
};

TEST_F(ZstdToolTest, CompressesAndDecompressesAsItDoesUnpacked) {
    const std::string text = "a line that compresses well\n";
    std::string content;
    for (int i = 0; i < 2000; ++i) {
        content += text;
    }
    std::ofstream(inWorkingDirectory(L"input.txt"), std::ios::binary) << content;

    WindowsOutcome outcome = zstd({L"-q", L"-19", L"input.txt", L"-o", L"input.txt.zst"});
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    EXPECT_LT(fs::file_size(inWorkingDirectory(L"input.txt.zst")), content.size() / 20);
    outcome = zstd({L"-q", L"-d", L"input.txt.zst", L"-o", L"output.txt"});
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    std::ifstream output(inWorkingDirectory(L"output.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(output), {}), content);
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

TEST_F(ZstdToolTest, ItsOutputAndItsFailureStatusComeThrough) {
    WindowsOutcome outcome = zstd({L"-V"});
    EXPECT_EQ(outcome.exitCode, 0u) << outcome.errors;
    EXPECT_NE(withoutCarriageReturns(outcome.output).find("Zstandard CLI"), std::string::npos)
        << outcome.output;

    std::ofstream(inWorkingDirectory(L"broken.zst"), std::ios::binary) << "not a frame";
    outcome = zstd({L"-t", L"broken.zst"});
    EXPECT_EQ(outcome.exitCode, 1u) << outcome.output << outcome.errors;
    EXPECT_NE(outcome.errors.find("broken.zst"), std::string::npos) << outcome.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

}  // namespace
