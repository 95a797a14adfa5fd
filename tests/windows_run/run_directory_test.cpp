// The parent role's run directory over the fake: made exclusively, never one
// that someone else put at its name, held for the whole run, and never left
// behind by a run that fails once it exists.

#include <fstream>

#include "run/windows/run_sequence_windows.h"
#include "windows_run_fixture.h"

namespace {

using RunDirectoryTest = WindowsRunTest;
using FailureCleanupTest = WindowsRunTest;

// The scripted expansion gives the first draw no suffix and a later one its number, so "draw2"
// becomes this name.
const std::u16string kSecondName = kParentRunDirectory + u"_2";

/// A directory beside the run directories whose files no run may touch.
const std::u16string kOutside = u"C:\\Temp\\outside";

std::u16string numberText(int number) {
    const std::string text = std::to_string(number);
    return {text.begin(), text.end()};
}

// The file inside makes trespass visible: a run that unpacks here adds names beside planted.txt,
// and one that cleans up here takes it away.
void plantDirectory(const fs::path& at) {
    fs::create_directories(at);
    std::ofstream(at / "planted.txt") << "someone else's";
}

/// What the directory holds, by name.
std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no specified order, so sorted names are what the tests
    // can compare.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(RunDirectoryTest, ATakenNameIsNeverUsedANewIdentityIsDrawnInstead) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to another directory" : "a directory");
        forgetRun();
        fake_win32::reset(onDrive(u"C:"));
        // Sets the draw count back, so that the second pass also starts at draw1 and ends at
        // draw2.
        scripted_naming::reset();
        // The first pass leaves its planted directories behind, and the link could not be made
        // over one of them.
        fs::remove_all(onDrive(u"C:\\Temp"));
        plantDirectory(onDrive(kOutside));
        if (link) {
            fs::create_directory_symlink(onDrive(kOutside), onDrive(kParentRunDirectory));
        } else {
            plantDirectory(onDrive(kParentRunDirectory));
        }
        bool unpackedInSecondName = false;
        // The second directory is gone again when run returns, so its content is read while the
        // child starts.
        fake_win32::onChildStart([&] {
            unpackedInSecondName = readWholeFile(onDrive(kSecondName + u"\\app.dll")) == "MZ app";
        });

        EXPECT_EQ(run(applicationPackage()), 0);

        EXPECT_TRUE(unpackedInSecondName);
        EXPECT_EQ(namesIn(onDrive(kOutside)), std::vector<std::string>{"planted.txt"});
        // In the link pass this reads through the link, so it also shows that the link still
        // stands and leads to the untouched directory.
        EXPECT_EQ(namesIn(onDrive(kParentRunDirectory)), std::vector<std::string>{"planted.txt"});
        EXPECT_FALSE(fs::exists(onDrive(kSecondName)));
        // The identity drawn again: its values gone before the second expansion.
        std::vector<std::string> removed;
        for (const fake_win32::EnvironmentWrite& write : fake_win32::environmentWrites()) {
            if (!write.value) {
                removed.push_back(write.name);
            }
        }
        // The first three removals are the reset before the first expansion; the next three follow
        // the refusal of the first name.
        EXPECT_EQ(removed,
                  (std::vector<std::string>{"TALVEX_ONEFILE_START", "TALVEX_ONEFILE_TIME_US",
                                            "TALVEX_ONEFILE_RANDOM", "TALVEX_ONEFILE_START",
                                            "TALVEX_ONEFILE_TIME_US", "TALVEX_ONEFILE_RANDOM"}));
        // With the old value gone the expansion drew again: draw1 gave the taken name, draw2 the
        // one ending in _2.
        EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_RANDOM"), u"draw2");
    }
}

TEST_F(RunDirectoryTest, EightTakenNamesEndTheRunWithOneLine) {
    plantDirectory(onDrive(kParentRunDirectory));
    // The first draw has no suffix, so the plain name and _2 to _8 are the eight names that the
    // run tries.
    for (int draw = 2; draw <= 8; ++draw) {
        plantDirectory(onDrive(kParentRunDirectory + u"_" + numberText(draw)));
    }
    // The message names the last candidate, _8, and the pattern is anchored at both ends, so the
    // seven refusals before it print nothing.
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2),
                "^Error, couldn't create the run directory "
                "'C:\\\\Temp\\\\onefile_4242_8'\\. \\(\\[Error 183\\] Cannot create a file when "
                "that file already exists\\.\\)\n$");
    // EXPECT_EXIT runs the statement in a child process, but the fake's drive is a directory on
    // the host, so what the run did to it shows here.
    EXPECT_EQ(namesIn(onDrive(kParentRunDirectory + u"_8")),
              std::vector<std::string>{"planted.txt"});
}

TEST_F(RunDirectoryTest, ANameThatTheIdentityDoesNotChangeIsTriedOnce) {
    // A package's own spec without {RANDOM}: the scripted expansion gives the
    // same name every time.
    const std::u16string spec = u"{TEMP}\\fixed";
    // The extra element copies the terminating null. The scripted expansion ignores the directory
    // part of this spec; lacking {RANDOM}, it gives C:\Temp\onefile_4242 without a suffix, which
    // is why that directory is planted.
    std::copy_n(spec.c_str(), spec.size() + 1, settings().common.runDirectorySpec);
    plantDirectory(onDrive(kParentRunDirectory));
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2),
                "^Error, couldn't create the run directory 'C:\\\\Temp\\\\onefile_4242'\\. "
                "\\(\\[Error 183\\] ");
    EXPECT_EQ(namesIn(onDrive(kParentRunDirectory)), std::vector<std::string>{"planted.txt"});
}

TEST_F(RunDirectoryTest, ALinkPutInItsPlaceOnceMadeIsNeverWrittenThrough) {
    plantDirectory(onDrive(kOutside));
    const fs::path made = onDrive(kParentRunDirectory);
    fake_win32::afterCreateDirectory([&](const fs::path& host) {
        if (host == made) {
            // fs::remove takes an empty directory only, which holds here because the swap comes
            // before anything is unpacked.
            fs::remove(made);
            fs::create_directory_symlink(onDrive(kOutside), made);
        }
    });
    // The message has the name without a suffix: a directory replaced after its creation ends the
    // run, and no second identity is drawn.
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2),
                "^Error, couldn't create the run directory 'C:\\\\Temp\\\\onefile_4242'\\. "
                "\\(\\[Error 183\\] ");
    EXPECT_EQ(namesIn(onDrive(kOutside)), std::vector<std::string>{"planted.txt"});
    EXPECT_TRUE(fs::is_symlink(made));  // not ours to remove
}

TEST_F(RunDirectoryTest, MissingDirectoriesAboveItAreMade) {
    bool unpackedAtStart = false;
    fake_win32::onChildStart([&] {
        unpackedAtStart = readWholeFile(onDrive(kParentRunDirectory + u"\\app.dll")) == "MZ app";
    });
    ASSERT_FALSE(fs::exists(onDrive(u"C:\\Temp")));
    EXPECT_EQ(run(applicationPackage()), 0);
    EXPECT_TRUE(unpackedAtStart);
    // The run directory itself was asked for once it could be made, never
    // accepted as already there.
    EXPECT_EQ(fake_win32::pathsOf(fake_win32::Call::CreateDirectoryW),
              (std::vector<std::string>{"\\\\?\\C:\\Temp\\onefile_4242", "\\\\?\\C:\\Temp",
                                        "\\\\?\\C:\\Temp\\onefile_4242",
                                        "\\\\?\\C:\\Temp\\onefile_4242\\data"}));
}

TEST_F(RunDirectoryTest, ItIsHeldWhileTheChildRunsAndLetGoBeforeItsRemoval) {
    bool heldAtStart = false;
    fake_win32::onChildStart([&] { heldAtStart = fake_win32::isLocked(kParentRunDirectory); });
    EXPECT_EQ(run(applicationPackage()), 0);
    EXPECT_TRUE(heldAtStart);
    EXPECT_FALSE(fake_win32::isLocked(kParentRunDirectory));
    EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));
}

// ---- a run that fails once its directory exists leaves nothing behind

struct FailureCase {
    const char* what;
    std::function<void()> arrange;
    Bytes package;
    const char* line;
};

/// The application package with its frame cut short inside the data file.
Bytes cutPackage() {
    Bytes frame = rawBlockFrame(
        entryStream({{u"app.dll", bytesOf("MZ app")}, {u"data\\greeting.txt", noiseBytes(4000)}}));
    // The data file is the last entry, with 4000 bytes, so a cut of 1000 bytes falls inside it and
    // app.dll before it stays whole.
    frame.resize(frame.size() - 1000);
    return attachedData(frame, false);
}

TEST_F(FailureCleanupTest, AFailedUnpackOrStartRemovesTheRunDirectory) {
    const std::vector<FailureCase> cases = {
        {"a write fails",
         [] { fake_win32::failCall(fake_win32::Call::WriteFile, 2, fake_win32::kErrorDiskFull); },
         applicationPackage(),
         "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] There is not enough "
         "space on the disk\\.\\)\n$"},
        {"a file cannot be made",
         [] {
             // The second open fails, when app.dll already lies in the directory; the message
             // therefore names helper.dll.
             fake_win32::failCall(fake_win32::Call::CreateFileW, 2, fake_win32::kErrorAccessDenied);
         },
         applicationPackage(),
         "^Error, failed to open 'C:\\\\Temp\\\\onefile_4242\\\\helper\\.dll' for writing\\.\n$"},
        {"a name that leaves the run directory", [] {},
         attachedData(rawBlockFrame(
             entryStream({{u"app.dll", bytesOf("MZ app")}, {u"..\\escaped.txt", bytesOf("out")}}))),
         "^Error, attached data holds a name that is not a path below the run directory: "
         "'\\.\\.\\\\escaped\\.txt'\\.\n$"},
        {"the attached data is cut short", [] {}, cutPackage(), kDecodeError},
        {"the child cannot start",
         [] { fake_win32::failCreateProcess(fake_win32::kErrorAccessDenied); },
         applicationPackage(),
         "^Error, couldn't launch child \\(\\[Error 5\\] Access is denied\\.\\)\n$"},
    };
    for (const FailureCase& example : cases) {
        SCOPED_TRACE(example.what);
        forgetRun();
        fake_win32::reset(onDrive(u"C:"));
        example.arrange();
        // EXPECT_EXIT matches only stderr, so stdout is sent there too for the messages that are
        // printed on it.
        EXPECT_EXIT(withStdoutOnStderr([&] { run(example.package); }), testing::ExitedWithCode(2),
                    example.line);
        // C:\Temp itself must remain, as namesIn throws for a missing directory. Looking here
        // rather than in the run directory would also show an escaped.txt written one level up.
        EXPECT_EQ(namesIn(onDrive(u"C:\\Temp")), std::vector<std::string>{});
    }
}

TEST_F(FailureCleanupTest, TheChildRoleNeverRemovesItsParentsDirectory) {
    becomeChildRole();
    fs::create_directories(onDrive(u"C:\\Temp\\onefile_77"));
    std::ofstream(onDrive(u"C:\\Temp\\onefile_77\\app.dll")) << "MZ app";
    // The load fails when the role already knows its parent's directory, the kind of moment at
    // which the parent role would clean up its own.
    fake_win32::failLoadLibrary(fake_win32::kErrorAccessDenied);
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2), "^Error, load DLL\\. ");
    EXPECT_EQ(readWholeFile(onDrive(u"C:\\Temp\\onefile_77\\app.dll")), "MZ app");
}

}  // namespace
