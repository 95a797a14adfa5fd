// A directory or a link that someone put where the launcher makes its run
// directory is never used: nothing is written into it or through it.
// fixed-name.exe names its run directory {TEMP}\fixed_{PID}, which no new
// run identity changes, so the launcher gives up at once with one line.

#include <fstream>

#include "windows_e2e_fixture.h"

namespace {

struct TakenCase {
    const char* label;
    bool link;
};

class TakenNameTest : public WindowsLauncherTest,
                      public ::testing::WithParamInterface<TakenCase> {};

/// A symbolic link at link to the directory target. Under Wine, whose own
/// calls make no links, the host's ln makes one that Windows programs see.
void makeDirectoryLink(const fs::path& link, const fs::path& target) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        ASSERT_TRUE(CreateSymbolicLinkW(
            link.c_str(), target.c_str(),
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
        return;
    }
    // The link's directory exists; its own name does not yet.
    const std::string linkDirectory = unixName(link.parent_path().c_str());
    const std::string command = "/bin/ln -s \"" + std::string(unixName(target.c_str())) + "\" \"" +
                                linkDirectory + "/" + link.filename().string() + "\"";
    std::wstring wide(command.begin(), command.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // Wine does not wait for a host program: the link shows when ln is done.
    for (int i = 0; i < 500 && GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(20);
    }
    ASSERT_NE(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES) << "no link was made";
}

std::vector<fs::path> namesIn(const fs::path& directory) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

TEST_P(TakenNameTest, IsNeverUsed) {
    const fs::path planted = scratch() / L"planted";
    fs::create_directories(planted);
    std::ofstream(planted / L"canary.txt") << "someone else's";
    std::wstring runDirectoryName;
    WindowsLaunch launch = launchOf(builtLauncher(L"fixed-name.exe"));
    launch.whileSuspended = [&](DWORD processId) {
        runDirectoryName = L"fixed_" + std::to_wstring(processId);
        const fs::path taken = temporaryDirectory() / runDirectoryName;
        if (GetParam().link) {
            makeDirectoryLink(taken, planted);
        } else {
            fs::rename(planted, taken);
        }
    };

    const WindowsOutcome outcome = WindowsLauncherRun(launch).finish();

    EXPECT_EQ(outcome.exitCode, 2u);
    const std::string expected = "Error, couldn't create the run directory '" +
                                 utf8FromWide(temporaryDirectory().wstring()) + "\\" +
                                 utf8FromWide(runDirectoryName) + "'. ([Error 183] ";
    EXPECT_TRUE(outcome.errors.starts_with(expected)) << outcome.errors;
    const fs::path holder = GetParam().link ? planted : temporaryDirectory() / runDirectoryName;
    EXPECT_EQ(namesIn(holder), std::vector<fs::path>{L"canary.txt"});
    EXPECT_EQ(outcome.output, "");
}

INSTANTIATE_TEST_SUITE_P(Planted, TakenNameTest,
                         ::testing::Values(TakenCase{"Directory", false}, TakenCase{"Link", true}),
                         [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
