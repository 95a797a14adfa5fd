// Packages built with --cache under Wine: the first run unpacks and publishes
// a persistent run directory, later runs start from it as it is, racing first
// runs share one, a damaged one is replaced, an old version goes once no run
// holds it, and a console event during the first unpack publishes nothing.
//
// A cache directory that another user owns cannot be made here: Wine takes
// a new owner without an error and keeps the user's own. One whose access
// list lets everyone change it is refused by the same check, and is tested
// here; the fake layer's tests cover the owner.

#include <aclapi.h>
#include <winternl.h>

#include <fstream>
#include <memory>

#include "windows_e2e_fixture.h"

// Not in the toolchain's headers; both have been in ntdll since NT 5.1.
extern "C" NTSTATUS NTAPI NtSuspendProcess(HANDLE process);
extern "C" NTSTATUS NTAPI NtResumeProcess(HANDLE process);

namespace {

constexpr DWORD kEndLimitMilliseconds = 30000;

std::vector<std::wstring> namesIn(const fs::path& directory) {
    std::vector<std::wstring> names;
    std::error_code absent;
    for (const auto& entry : fs::directory_iterator(directory, absent)) {
        names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// The completion marker of a published directory: ".onefile-" and the
/// digest that ends its name.
fs::path markerOf(const fs::path& published) {
    const std::wstring name = published.filename().wstring();
    return published / (L".onefile-" + name.substr(name.size() - 16));
}

/// Removes a tree whose paths pass MAX_PATH (the probe's deep file), which
/// the runtime's own removal does not reach; path in extended-length form.
void removeExtendedTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            const std::wstring below = path + L"\\" + name;
            if (name == L"." || name == L"..") {
                continue;
            }
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeExtendedTree(below);
            } else {
                DeleteFileW(below.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

void removeLongTree(const fs::path& tree) {
    removeExtendedTree(L"\\\\?\\" + fs::absolute(tree).wstring());
}

class CacheTest : public WindowsLauncherTest {
  protected:
    void TearDown() override {
        removeLongTree(place());
        WindowsLauncherTest::TearDown();
    }

    /// Where cached.exe and cached-bulk.exe publish: below the test's TMP.
    fs::path place() const { return temporaryDirectory() / L"cache"; }

    WindowsLaunch cachedRun(const std::wstring& launcher,
                            const std::vector<std::wstring>& environment = {}) {
        WindowsLaunch launch = launchOf(builtLauncher(launcher));
        launch.environment = environment;
        return launch;
    }

    /// Runs to its end, which must be a success; the directory the
    /// application was loaded from.
    fs::path runFromCache(const std::wstring& launcher,
                          const std::vector<std::wstring>& environment = {}) {
        const WindowsOutcome outcome =
            WindowsLauncherRun(cachedRun(launcher, environment)).finish();
        EXPECT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
        return fs::path(directoryPart(ProbeReport::parse(outcome.output).dllPath));
    }
};

TEST_F(CacheTest, TheSecondRunStartsFromWhatTheFirstPublishedAsItIs) {
    // The default place, below the user's cache directory: this test alone
    // uses cached-default.exe.
    const fs::path first = runFromCache(L"cached-default.exe");
    ASSERT_FALSE(first.empty());
    struct RemoveAtEnd {
        fs::path path;
        ~RemoveAtEnd() { removeLongTree(path); }
    } removeAtEnd{first};
    EXPECT_EQ(first.parent_path().filename(), L"onefile");
    EXPECT_TRUE(first.filename().wstring().starts_with(L"cached-default-")) << first;
    EXPECT_TRUE(fs::is_regular_file(markerOf(first)));
    EXPECT_EQ(namesIn(first.parent_path()), std::vector<std::wstring>{first.filename()});

    // What a walk would write anew, and what a removal would take.
    std::ofstream(first / L"data" / L"companion.txt") << "changed after the first run\n";
    std::ofstream(first / L"left-by-the-first-run.txt") << "kept\n";

    const WindowsOutcome second = WindowsLauncherRun(cachedRun(L"cached-default.exe")).finish();
    ASSERT_EQ(second.exitCode, 0u) << second.output << second.errors;
    const ProbeReport probe = ProbeReport::parse(second.output);
    EXPECT_TRUE(fs::equivalent(directoryPart(probe.dllPath), first));
    EXPECT_EQ(probe.data, "changed after the first run");
    EXPECT_TRUE(fs::exists(first / L"left-by-the-first-run.txt"));
    EXPECT_TRUE(
        fs::equivalent(probe.variable(L"TALVEX_ONEFILE_RUN_DIRECTORY").value_or(L""), first));
    EXPECT_EQ(namesIn(first.parent_path()), std::vector<std::wstring>{first.filename()});
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

// Every run ends with a code of its own, which comes back to it; one
// directory is published, and every run's application was loaded from it,
// never from a partial one.
TEST_F(CacheTest, RacingFirstRunsShareOnePublishedDirectory) {
    // Fifty, not a hundred: with a hundred launchers and their children
    // starting together beside other tests, Wine's CreateProcessW now and
    // then fails with an internal error (1359), which the launcher reports.
    constexpr int kRuns = 50;
    // Each held before its first instruction until all are there, so that
    // they start together, not one process start after another.
    std::vector<HANDLE> held;
    std::vector<std::unique_ptr<WindowsLauncherRun>> runs;
    for (int i = 0; i < kRuns; ++i) {
        WindowsLaunch launch =
            cachedRun(L"cached.exe", {L"PROBE_EXIT_CODE=" + std::to_wstring(10 + i)});
        launch.whileSuspended = [&held](DWORD processId) {
            held.push_back(OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, processId));
            ASSERT_EQ(NtSuspendProcess(held.back()), 0);
        };
        runs.push_back(std::make_unique<WindowsLauncherRun>(launch));
    }
    for (const HANDLE process : held) {
        NtResumeProcess(process);
        CloseHandle(process);
    }
    std::vector<std::wstring> loadedFrom;
    for (int i = 0; i < kRuns; ++i) {
        const WindowsOutcome outcome = runs[static_cast<size_t>(i)]->finish();
        EXPECT_EQ(outcome.exitCode, static_cast<DWORD>(10 + i)) << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
        loadedFrom.push_back(directoryPart(ProbeReport::parse(outcome.output).dllPath));
    }
    const std::vector<std::wstring> names = namesIn(place());
    ASSERT_EQ(names.size(), 1u) << "a partial directory stayed, or two were published";
    for (const std::wstring& directory : loadedFrom) {
        EXPECT_TRUE(fs::equivalent(directory, place() / names.front())) << directory;
    }
    EXPECT_TRUE(fs::is_regular_file(markerOf(place() / names.front())));
}

TEST_F(CacheTest, ADirectoryWithoutItsMarkerIsUnpackedAgain) {
    const fs::path published = runFromCache(L"cached.exe");
    ASSERT_FALSE(published.empty());
    struct Damage {
        const char* what;
        void (*apply)(const fs::path& marker);
    };
    const Damage damages[] = {
        {"its marker gone", [](const fs::path& marker) { fs::remove(marker); }},
        {"another package's marker",
         [](const fs::path& marker) {
             fs::rename(marker, marker.parent_path() / L".onefile-0000000000000000");
         }},
        {"a directory in its marker's place",
         [](const fs::path& marker) {
             fs::remove(marker);
             fs::create_directory(marker);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        damage.apply(markerOf(published));
        std::ofstream(published / L"left-by-an-older-run.txt") << "x\n";

        EXPECT_TRUE(fs::equivalent(runFromCache(L"cached.exe"), published));

        EXPECT_FALSE(fs::exists(published / L"left-by-an-older-run.txt"));
        EXPECT_TRUE(fs::is_regular_file(markerOf(published)));
        EXPECT_EQ(namesIn(place()), std::vector<std::wstring>{published.filename()});
    }
}

/// Lets everyone change the directory, as its access list says.
bool openToEveryone(const fs::path& directory) {
    EXPLICIT_ACCESSW everyone{};
    everyone.grfAccessPermissions = GENERIC_ALL;
    everyone.grfAccessMode = SET_ACCESS;
    everyone.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    everyone.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    everyone.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    everyone.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    PACL list = nullptr;
    if (SetEntriesInAclW(1, &everyone, nullptr, &list) != ERROR_SUCCESS) {
        return false;
    }
    std::wstring path = directory.wstring();
    const DWORD result = SetNamedSecurityInfoW(
        path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr);
    LocalFree(list);
    return result == ERROR_SUCCESS;
}

// One warning, then a run of its own in the temporary directory; what is
// there stays as it was.
TEST_F(CacheTest, WhatOthersCanChangeIsNotUsed) {
    struct Case {
        const char* what;
        bool (*arrange)(const fs::path& place, const fs::path& published);
        const char* warning;
    };
    const Case cases[] = {
        {"a place open to everyone",
         [](const fs::path& place, const fs::path&) { return openToEveryone(place); },
         "is open to other users"},
        {"a directory at the name open to everyone",
         [](const fs::path&, const fs::path& published) { return openToEveryone(published); },
         "holds something at the package's name that this run cannot replace"},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.what);
        removeLongTree(place());
        const fs::path published = runFromCache(L"cached.exe");
        ASSERT_FALSE(published.empty());
        std::ofstream(published / L"left-by-an-older-run.txt") << "x\n";
        ASSERT_TRUE(example.arrange(place(), published));

        const WindowsOutcome outcome = WindowsLauncherRun(cachedRun(L"cached.exe")).finish();

        EXPECT_EQ(outcome.exitCode, 0u) << outcome.errors;
        EXPECT_NE(outcome.errors.find(std::string(example.warning) +
                                      "; this run unpacks into the temporary directory."),
                  std::string::npos)
            << outcome.errors;
        const fs::path loadedFrom = directoryPart(ProbeReport::parse(outcome.output).dllPath);
        EXPECT_TRUE(fs::equivalent(loadedFrom.parent_path(), temporaryDirectory())) << loadedFrom;
        EXPECT_TRUE(fs::exists(published / L"left-by-an-older-run.txt"));
        EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{place()});
    }
}

TEST_F(CacheTest, AnOldVersionGoesOnceNoRunHoldsIt) {
    WindowsLauncherRun running(cachedRun(L"cached.exe", {L"PROBE_WAIT=1"}));
    const ProbeReport probe = reportUntilReady(running);
    const fs::path old = directoryPart(probe.dllPath);

    const fs::path newer = runFromCache(L"cached-bulk.exe");
    EXPECT_NE(newer.filename(), old.filename());
    EXPECT_EQ(namesIn(place()).size(), 2u) << "the version in use was removed";
    EXPECT_TRUE(fs::exists(old / L"probe.dll"));
    EXPECT_TRUE(fs::is_regular_file(markerOf(old)));

    running.kill();
    ASSERT_TRUE(processEndsWithin(probe.processId, kEndLimitMilliseconds));

    // A file that something still uses keeps part of the old version; what
    // stays is no complete directory.
    const HANDLE inUse = CreateFileW((old / L"data" / L"companion.txt").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(inUse, INVALID_HANDLE_VALUE);
    runFromCache(L"cached-bulk.exe");
    EXPECT_TRUE(fs::exists(old / L"data" / L"companion.txt"));
    EXPECT_FALSE(fs::exists(markerOf(old)));
    CloseHandle(inUse);

    runFromCache(L"cached-bulk.exe");
    EXPECT_EQ(namesIn(place()), std::vector<std::wstring>{newer.filename()});
}

// Console events need a console: this case runs on a pseudo-terminal, as
// ConsoleEventTest does (see CMakeLists.txt).
using CachedConsoleEventTest = CacheTest;

BOOL WINAPI keepTheTestRunning(DWORD) {
    return TRUE;
}

/// Waits until a partial sibling appears in place.
bool partialSiblingAppears(const fs::path& place) {
    for (int attempt = 0; attempt < 60000; ++attempt) {
        for (const std::wstring& name : namesIn(place)) {
            if (name.find(L".partial-") != std::wstring::npos) {
                return true;
            }
        }
        Sleep(1);
    }
    return false;
}

TEST_F(CachedConsoleEventTest, CtrlCDuringTheFirstUnpackOfACachedPackagePublishesNothing) {
    // Should the unpack end before the event, the probe would wait to be
    // ended, and the published directory would fail the test.
    WindowsLauncherRun run(cachedRun(L"cached-bulk.exe", {L"PROBE_WAIT=1"}));
    ASSERT_TRUE(partialSiblingAppears(place()));
    // Held still while the event is sent, so that it lands in the walk.
    const HANDLE launcher = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, run.processId());
    ASSERT_NE(launcher, nullptr);
    ASSERT_EQ(NtSuspendProcess(launcher), 0);
    ASSERT_TRUE(SetConsoleCtrlHandler(keepTheTestRunning, TRUE));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        << "no console: run this test on a terminal (error " << GetLastError() << ")";
    ASSERT_EQ(NtResumeProcess(launcher), 0);
    CloseHandle(launcher);
    const WindowsOutcome outcome = run.finish();

    // The launcher leaves the event to the system, which ends it with a
    // status of its own (Wine's is not Windows'): no status to check here.
    EXPECT_EQ(outcome.output, "") << "the application started; " << outcome.errors;
    for (const std::wstring& name : namesIn(place())) {
        EXPECT_NE(name.find(L".partial-"), std::wstring::npos) << "published: " << name;
    }

    // The next run publishes, and takes what the interrupted one left.
    const fs::path published = runFromCache(L"cached-bulk.exe");
    EXPECT_EQ(namesIn(place()), std::vector<std::wstring>{published.filename()});
}

}  // namespace
