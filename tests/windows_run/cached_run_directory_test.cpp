// A package built with --cache over the fake: the first run unpacks into a
// sibling and publishes it with one rename, later runs start from it as it
// is, racing runs share what one published, what is not a complete
// directory of the user is replaced or left alone, and a later run sweeps
// the other versions that no run holds.

#include <gmock/gmock.h>

#include <fstream>
#include <thread>

#include "naming/cached_run_names.h"
#include "run/windows/cleanup_windows.h"
#include "windows_run_fixture.h"

namespace {

constexpr uint64_t kDigest = 0x0123456789abcdefull;
const std::u16string kPlace = u"C:\\Cache\\onefile";
const std::u16string kPublished = kPlace + u"\\app-0123456789abcdef";
const std::u16string kMarker = u".onefile-0123456789abcdef";
/// The first sibling that a run makes: the scripted random bytes are all 1.
const std::u16string kSibling = kPublished + u".partial-AQEBAQEBAQE";

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    if (fs::exists(directory)) {
        for (const auto& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CachedRunDirectoryTest : public WindowsRunTest {
  protected:
    void SetUp() override {
        WindowsRunTest::SetUp();
        settings().common.runDirectoryKind = kRunDirectoryCached;
        settings().common.attachedDataChecksum = kDigest;
        const std::u16string spec = u"{CACHE_DIR}\\onefile\\app-{DIGEST}";
        std::copy_n(spec.c_str(), spec.size() + 1, settings().common.runDirectorySpec);
    }

    /// A directory at path as a run would have published it, its app.dll
    /// telling it apart from a new unpack.
    void publishAt(const std::u16string& path, bool complete = true) {
        fs::create_directories(onDrive(path) / "data");
        std::ofstream(onDrive(path) / "app.dll") << "MZ published";
        if (complete) {
            std::ofstream(onDrive(path) / fake_win32::toUtf8(kMarker));
        }
    }

    /// What the child finds when it starts: the run directory variable, and
    /// whether the published directory is held then.
    void watchChildStart() {
        fake_win32::onChildStart([this] {
            childSawRunDirectory_ = environment(u"TALVEX_ONEFILE_RUN_DIRECTORY");
            publishedHeldAtStart_ = fake_win32::isLocked(kPublished);
        });
    }

    /// The next case of a table: a drive and a run of its own.
    void startOver() {
        forgetRun();
        fake_win32::reset(onDrive(u"C:"));
        scripted_naming::reset();
        fs::remove_all(onDrive(u"C:\\Cache"));
        fs::remove_all(onDrive(u"C:\\outside"));
    }

    std::string childSawRunDirectory_;
    bool publishedHeldAtStart_ = false;
};

TEST_F(CachedRunDirectoryTest, TheFirstRunUnpacksIntoASiblingAndPublishesItWithOneRename) {
    watchChildStart();
    // Held through the rename: no other run's sweep can begin to remove it.
    bool heldWhileRenamed = false;
    fake_win32::beforeRename([&] { heldWhileRenamed = fake_win32::isLocked(kSibling); });

    EXPECT_EQ(run(applicationPackage()), 0);

    EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ app");
    EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\data\\greeting.txt")), "hello");
    EXPECT_TRUE(fs::is_regular_file(onDrive(kPublished) / fake_win32::toUtf8(kMarker)));
    EXPECT_EQ(namesIn(onDrive(kPlace)), std::vector<std::string>{"app-0123456789abcdef"});
    EXPECT_EQ(
        fake_win32::runCalls("RenameHeldDirectory"),
        std::vector<std::string>{"RenameHeldDirectory \\\\?\\" + fake_win32::toUtf8(kPublished)});
    // Every file was written into the sibling, none at the published name.
    for (const std::string& path : fake_win32::pathsOf(fake_win32::Call::CreateFileW)) {
        EXPECT_TRUE(path.starts_with("\\\\?\\" + fake_win32::toUtf8(kSibling) + "\\") ||
                    path.starts_with(fake_win32::toUtf8(kSibling) + "\\"))
            << path;
    }
    EXPECT_TRUE(heldWhileRenamed);
    EXPECT_EQ(childSawRunDirectory_, fake_win32::toUtf8(kPublished));
    EXPECT_TRUE(publishedHeldAtStart_);
    EXPECT_EQ(fake_win32::startedProcesses().front().applicationName, kLauncherPath);
}

TEST_F(CachedRunDirectoryTest, ALaterRunStartsFromThePublishedDirectoryAsItIs) {
    for (const uint32_t entryKind : {kEntryRunCodeDll, kEntryExecutable}) {
        SCOPED_TRACE(entryKind);
        startOver();
        settings().entryKind = entryKind;
        publishAt(kPublished);
        watchChildStart();

        EXPECT_EQ(run(applicationPackage()), 0);

        // No walk and no removal: what the directory holds is as it was.
        EXPECT_TRUE(fake_win32::pathsOf(fake_win32::Call::CreateFileW).empty());
        EXPECT_TRUE(fake_win32::pathsOf(fake_win32::Call::CreateDirectoryW).empty());
        EXPECT_TRUE(fake_win32::runCalls("OpenTreeRoot").empty());
        EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ published");
        EXPECT_EQ(childSawRunDirectory_, fake_win32::toUtf8(kPublished));
        EXPECT_TRUE(publishedHeldAtStart_);
        const std::u16string started = fake_win32::startedProcesses().front().applicationName;
        EXPECT_EQ(started,
                  entryKind == kEntryExecutable ? kPublished + u"\\app.dll" : kLauncherPath);
    }
}

TEST_F(CachedRunDirectoryTest, ARunThatLosesTheRaceUsesWhatTheWinnerPublished) {
    fake_win32::beforeRename([this] { publishAt(kPublished); });
    watchChildStart();

    EXPECT_EQ(run(applicationPackage()), 0);

    EXPECT_EQ(childSawRunDirectory_, fake_win32::toUtf8(kPublished));
    EXPECT_TRUE(publishedHeldAtStart_);
    EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ published");
    EXPECT_EQ(namesIn(onDrive(kPlace)), std::vector<std::string>{"app-0123456789abcdef"});
}

TEST_F(CachedRunDirectoryTest, AWinnerWhoseDirectoryIsNotWholeLeavesTheLoserInItsSibling) {
    fake_win32::beforeRename([this] { publishAt(kPublished, false); });
    bool unpackedInSibling = false;
    fake_win32::onChildStart([&] {
        unpackedInSibling =
            readWholeFile(onDrive(kSibling + u"\\app.dll")) == "MZ app" &&
            environment(u"TALVEX_ONEFILE_RUN_DIRECTORY") == fake_win32::toUtf8(kSibling);
    });

    EXPECT_EQ(run(applicationPackage()), 0);

    EXPECT_TRUE(unpackedInSibling);
    // Its own sibling went at its end; the other run's directory stays.
    EXPECT_EQ(namesIn(onDrive(kPlace)), std::vector<std::string>{"app-0123456789abcdef"});
    EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ published");
}

TEST_F(CachedRunDirectoryTest, WhatStandsAtTheNameWithoutTheMarkerIsReplaced) {
    const std::u16string outside = u"C:\\outside";
    struct Damage {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Damage> damages = {
        {"a directory whose marker is gone", [this] { publishAt(kPublished, false); }},
        {"a marker that is a directory",
         [this] {
             publishAt(kPublished, false);
             fs::create_directory(onDrive(kPublished) / fake_win32::toUtf8(kMarker));
         }},
        {"a file", [this] { std::ofstream(onDrive(kPublished)) << "x"; }},
        {"a link to a complete directory elsewhere",
         [&] {
             publishAt(outside);
             fs::create_directory_symlink(onDrive(outside), onDrive(kPublished));
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        startOver();
        fs::create_directories(onDrive(kPlace));
        damage.arrange();

        EXPECT_EQ(run(applicationPackage()), 0);

        EXPECT_TRUE(fs::is_directory(fs::symlink_status(onDrive(kPublished))));
        EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ app");
        EXPECT_TRUE(fs::is_regular_file(onDrive(kPublished) / fake_win32::toUtf8(kMarker)));
        EXPECT_EQ(namesIn(onDrive(kPlace)), std::vector<std::string>{"app-0123456789abcdef"});
        if (fs::exists(onDrive(outside))) {
            EXPECT_EQ(readWholeFile(onDrive(outside + u"\\app.dll")), "MZ published");
        }
    }
}

TEST_F(CachedRunDirectoryTest, APlaceThatCannotBeUsedGivesOneWarningAndARunOfItsOwn) {
    struct Unusable {
        const char* what;
        std::function<void()> arrange;
        const char* warning;
    };
    const std::string place = "'C:\\\\Cache\\\\onefile\\\\' ";
    const std::string after = "; this run unpacks into the temporary directory\\.\n";
    const std::vector<Unusable> cases = {
        {"a place open to other users", [] { fake_win32::openToOthers(kPlace); },
         "is open to other users"},
        {"someone else's directory at the name",
         [this] {
             publishAt(kPublished);
             fake_win32::openToOthers(kPublished);
         },
         "holds something at the package's name that this run cannot replace"},
        {"an incomplete directory that a run holds",
         [this] {
             publishAt(kPublished, false);
             fake_win32::lockAsAnotherRun(kPublished);
         },
         "holds something at the package's name that this run cannot replace"},
    };
    for (const Unusable& example : cases) {
        SCOPED_TRACE(example.what);
        startOver();
        fs::create_directories(onDrive(kPlace));
        example.arrange();
        const std::vector<std::string> before = namesIn(onDrive(kPlace));
        std::string sawRunDirectory;
        fake_win32::onChildStart(
            [&] { sawRunDirectory = environment(u"TALVEX_ONEFILE_RUN_DIRECTORY"); });

        testing::internal::CaptureStderr();
        EXPECT_EQ(run(applicationPackage()), 0);
        const std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_THAT(errors, testing::MatchesRegex("Warning, the cache directory " + place +
                                                  std::string(example.warning) + after));
        EXPECT_EQ(sawRunDirectory, fake_win32::toUtf8(kParentRunDirectory));
        EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));
        EXPECT_EQ(namesIn(onDrive(kPlace)), before);
        if (!before.empty()) {
            EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ published");
        }
    }
}

// ---- an interrupt

TEST_F(CachedRunDirectoryTest, AnInterruptDuringTheFirstUnpackPublishesNothingAndLeavesNothing) {
    fake_win32::afterCreateDirectory([](const fs::path& made) {
        if (made.filename() == "data") {
            onConsoleControl(0);  // Ctrl+C, which the system then ends the launcher after
        }
    });
    EXPECT_EXIT(withStdoutOnStderr([&] { run(applicationPackage()); }), testing::ExitedWithCode(2),
                "");
    EXPECT_EQ(namesIn(onDrive(kPlace)), std::vector<std::string>{});

    // Where the removal cannot take the files and the walk goes on to its
    // end before the system ends the launcher, what is left is no complete
    // directory and is never published.
    startOver();
    fake_win32::blockRemoval();
    fake_win32::afterCreateDirectory([](const fs::path& made) {
        if (made.filename() == "data") {
            std::ofstream(made / "in-use.txt");  // keeps the directory that the walk goes on in
            onConsoleControl(0);
        }
    });
    run(applicationPackage());
    EXPECT_TRUE(fake_win32::runCalls("RenameHeldDirectory").empty());
    EXPECT_FALSE(fs::exists(onDrive(kPublished)));
}

TEST_F(CachedRunDirectoryTest, AnInterruptWhilePublishingNeverRemovesThePublishedDirectory) {
    // The clean-up of a console event starts when the run is about to
    // rename; it waits for the publication and then finds nothing of its own.
    std::thread interrupt;
    fake_win32::beforeRename([&] {
        interrupt = std::thread([] { cleanupRun(); });
        fake_win32::awaitRemovalLockWaiter();
    });

    EXPECT_EQ(run(applicationPackage()), 0);
    interrupt.join();

    EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ app");
    EXPECT_TRUE(fs::is_regular_file(onDrive(kPublished) / fake_win32::toUtf8(kMarker)));
}

// ---- housekeeping

TEST_F(CachedRunDirectoryTest, ALaterRunRemovesTheOtherVersionsThatNoRunHolds) {
    publishAt(kPublished);
    const std::vector<std::u16string> gone = {
        u"app-fedcba9876543210",                      // an older version
        u"app-0123456789abcdef.partial-ZZZZZZZZZZZ",  // cut short by a crash
        u"app-fedcba9876543210.partial-YYYYYYYYYYY",
    };
    const std::vector<std::u16string> staying = {
        u"app-00000000000000aa",                      // a version that a run uses
        u"app-0123456789abcdef.partial-XXXXXXXXXXX",  // a first run still unpacking
        u"app-FEDCBA9876543210",                      // not a digest of ours
        u"app-fedcba987654321",
        u"app-fedcba9876543210x",
        u"other-fedcba9876543210",
        u"unrelated",
    };
    for (const auto& names : {gone, staying}) {
        for (const std::u16string& name : names) {
            publishAt(kPlace + u"\\" + name);
        }
    }
    fake_win32::lockAsAnotherRun(kPlace + u"\\app-00000000000000aa");
    fake_win32::lockAsAnotherRun(kPlace + u"\\app-0123456789abcdef.partial-XXXXXXXXXXX");
    // In the form, but a file and a link: not what a run makes.
    std::ofstream(onDrive(kPlace + u"\\app-1111111111111111")) << "a file";
    fs::create_directory_symlink(onDrive(kPublished), onDrive(kPlace + u"\\app-2222222222222222"));
    bool sweptBeforeStart = false;
    fake_win32::onChildStart(
        [&] { sweptBeforeStart = !fake_win32::runCalls("OpenDirectoryListing").empty(); });

    EXPECT_EQ(run(applicationPackage()), 0);

    EXPECT_FALSE(sweptBeforeStart);
    for (const std::u16string& name : gone) {
        EXPECT_FALSE(fs::exists(onDrive(kPlace + u"\\" + name))) << fake_win32::toUtf8(name);
    }
    for (const std::u16string& name : staying) {
        EXPECT_EQ(readWholeFile(onDrive(kPlace + u"\\" + name + u"\\app.dll")), "MZ published")
            << fake_win32::toUtf8(name);
    }
    EXPECT_TRUE(fs::is_regular_file(onDrive(kPlace + u"\\app-1111111111111111")));
    EXPECT_TRUE(fs::is_symlink(onDrive(kPlace + u"\\app-2222222222222222")));
    EXPECT_EQ(readWholeFile(onDrive(kPublished + u"\\app.dll")), "MZ published");
}

TEST_F(CachedRunDirectoryTest, AnOldVersionThatCannotGoWhollyLosesItsMarkerOrStaysWhole) {
    const std::u16string old = kPlace + u"\\app-fedcba9876543210";
    const std::u16string oldMarker = u".onefile-fedcba9876543210";
    struct Held {
        const char* what;
        std::u16string file;
        bool staysComplete;
    };
    const std::vector<Held> cases = {
        // Whatever order the listing gives, the marker goes before the rest.
        {"a file in use", old + u"\\data\\in-use.txt", false},
        {"its marker in use", old + u"\\" + oldMarker, true},
    };
    for (const Held& example : cases) {
        SCOPED_TRACE(example.what);
        startOver();
        publishAt(kPublished);
        publishAt(old, false);
        std::ofstream(onDrive(old + u"\\" + oldMarker));
        std::ofstream(onDrive(old + u"\\data\\in-use.txt"));
        fake_win32::holdOpen(example.file);

        EXPECT_EQ(run(applicationPackage()), 0);

        EXPECT_TRUE(fs::exists(onDrive(example.file)));
        EXPECT_EQ(fs::exists(onDrive(old + u"\\" + oldMarker)), example.staysComplete);
        EXPECT_EQ(fs::exists(onDrive(old + u"\\app.dll")), example.staysComplete);
        // The marker goes first: a sweep cut short leaves no complete look.
        const std::vector<std::string> roots = fake_win32::runCalls("OpenTreeRoot");
        const auto firstInOld = std::find_if(roots.begin(), roots.end(), [&](const auto& call) {
            return call.find(fake_win32::toUtf8(old) + "\\") != std::string::npos;
        });
        ASSERT_NE(firstInOld, roots.end());
        EXPECT_THAT(*firstInOld, testing::EndsWith(fake_win32::toUtf8(oldMarker)));
    }
}

// ---- the child role

TEST_F(CachedRunDirectoryTest, TheChildRoleLoadsFromTheDirectoryItsParentNames) {
    struct ChildCase {
        const char* what;
        std::optional<std::u16string> variable;
        std::u16string expected;
    };
    const std::vector<ChildCase> cases = {
        {"named by the parent", u"C:\\Temp\\onefile_77", u"C:\\Temp\\onefile_77\\app.dll"},
        {"not named: the published directory", std::nullopt, kPublished + u"\\app.dll"},
    };
    for (const ChildCase& example : cases) {
        SCOPED_TRACE(example.what);
        startOver();
        becomeChildRole();
        fake_win32::setRunCode([](int, WideChar**, const WideChar*) { return 0; });
        fake_win32::setEnvironment(u"TALVEX_ONEFILE_RUN_DIRECTORY", example.variable);
        EXPECT_EQ(run(applicationPackage()), 0);
        EXPECT_EQ(
            fake_win32::runCalls("LoadLibraryExW"),
            std::vector<std::string>{"LoadLibraryExW " + fake_win32::toUtf8(example.expected)});
    }
}

// ---- the names

TEST(CachedRunNamesTest, OtherVersionsAreThePublishedNameWithAnotherDigestOrPartialSiblings) {
    const std::u16string published = u"app-0123456789abcdef";
    const long digestAt = digestPositionIn(published.c_str(), published.size(), kDigest);
    ASSERT_EQ(digestAt, 4);
    const std::vector<std::pair<std::u16string, bool>> cases = {
        {u"app-0123456789abcdef", false},  // this version
        {u"app-fedcba9876543210", true},
        {u"app-0123456789abcdef.partial-AQEBAQEBAQE", true},
        {u"app-fedcba9876543210.partial-x", true},
        {u"app-fedcba9876543210.partial-", true},
        {u"app-FEDCBA9876543210", false},
        {u"app-fedcba98765432g0", false},
        {u"app-fedcba987654321", false},
        {u"app-fedcba98765432100", false},
        {u"apq-fedcba9876543210", false},
        {u"app-fedcba9876543210.partia-x", false},
        {u"app.partial-x", false},
        {u"", false},
    };
    for (const auto& [name, other] : cases) {
        EXPECT_EQ(isOtherVersionName(name.c_str(), name.size(), published.c_str(), published.size(),
                                     digestAt),
                  other)
            << fake_win32::toUtf8(name);
    }
    // A published name without the digest (it names a directory above):
    // only partial siblings are other versions.
    const std::u16string plain = u"app";
    EXPECT_EQ(digestPositionIn(plain.c_str(), plain.size(), kDigest), -1);
    EXPECT_TRUE(isOtherVersionName(u"app.partial-x", 13, plain.c_str(), plain.size(), -1));
    EXPECT_FALSE(isOtherVersionName(u"apq", 3, plain.c_str(), plain.size(), -1));
    char16_t marker[kCompletionMarkerCapacity];
    formCompletionMarkerName(kDigest, marker);
    EXPECT_EQ(std::u16string(marker), kMarker);
}

}  // namespace
