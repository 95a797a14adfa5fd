/*
 * Unpacks compressed blobs over the fake Win32 layer and checks the files on the scratch drive,
 * the calls made on the way and the message of each failure. A test prepares the drive and any
 * injected failure, opens a blob and runs the walk, then compares the fake's records with the
 * expected paths. Drive, fake and memo of created directories carry state from one walk to the
 * next, so table tests call startOver() before they arrange a case. Fatal cases run the walk in a
 * child process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "attached/compressed_stream.h"
#include "attached/compressed_variant.h"
#include "compressed_blobs.h"
#include "compressed_walk_fixture.h"
#include "fake_win32.h"
#include "scratch_drive.h"
#include "stream_output.h"

namespace {

using fake_win32::Call;
using Paths = std::vector<std::string>;

Bytes packed(const std::vector<StreamEntry>& entries) {
    return attachedData(compressedFrame(entryStream(entries), 3, true));
}

/// The paths as the file calls get them: in the extended-length form, which
/// takes them past MAX_PATH.
Paths extendedForms(const Paths& paths) {
    Paths extended;
    for (const std::string& path : paths) {
        // C:\T\r becomes \\?\C:\T\r, which lets the tables list plain paths.
        extended.push_back("\\\\?\\" + path);
    }
    return extended;
}

// One starting state of the drive and the exact CreateDirectoryW calls, in order, that it leads
// to.
struct WorkedExampleCase {
    const char* label;
    std::vector<fs::path> existingDirectories;  // relative to the drive root
    Paths createDirectoryCalls;
};

TEST_F(CompressedWalkTest, WorkedExampleUnpacksToExactlyItsTree) {
    const std::vector<WorkedExampleCase> cases = {
        {"C:\\T missing: a failed try on C:\\T\\r, then C:\\T and C:\\T\\r",
         {},
         {"C:\\T\\r", "C:\\T", "C:\\T\\r", "C:\\T\\r\\d"}},
        {"C:\\T present", {"T"}, {"C:\\T\\r", "C:\\T\\r\\d"}},
        {"C:\\T\\r present: already-exists counts as made", {"T/r"}, {"C:\\T\\r", "C:\\T\\r\\d"}},
    };
    for (const WorkedExampleCase& example : cases) {
        SCOPED_TRACE(example.label);
        // Has to come before the directories are made, since it empties the drive. It also drops
        // the memo, which belongs to the walk of the case before.
        startOver();
        for (const fs::path& directory : example.existingDirectories) {
            fs::create_directories(drive_.root() / directory);
        }

        openAndUnpack(workedExampleBlob(), u"C:\\T\\r");

        // The path reported is that of the first entry, not of the last one unpacked.
        EXPECT_EQ(applicationDllPath(), u"C:\\T\\r\\run");
        EXPECT_EQ(fake_win32::pathsOf(Call::CreateDirectoryW),
                  extendedForms(example.createDirectoryCalls));
        EXPECT_EQ(fake_win32::pathsOf(Call::CreateFileW),
                  extendedForms({"C:\\T\\r\\run", "C:\\T\\r\\d\\x"}));
        // One for each of the two files, the empty one included.
        EXPECT_EQ(fake_win32::pathsOf(Call::CloseHandle).size(), 2u);
        EXPECT_EQ(readWholeFile(onDrive(u"C:\\T\\r\\run")), "abc");
        EXPECT_TRUE(fs::is_regular_file(onDrive(u"C:\\T\\r\\d\\x")));
        EXPECT_EQ(fs::file_size(onDrive(u"C:\\T\\r\\d\\x")), 0u);
        EXPECT_EQ(driveTree(), kWorkedExampleTree);
        // Two files need their directories made, yet {HOME} is expanded just once per walk.
        EXPECT_EQ(fake_win32::homeExpansionCount(), 1);
    }
}

TEST_F(CompressedWalkTest, LargeFileIsWrittenInPiecesOf32768Bytes) {
    Bytes content = noiseBytes(100000);
    openAndUnpack(packed({{u"app.dll", content}}), u"C:\\r");

    EXPECT_EQ(readWholeFile(onDrive(u"C:\\r\\app.dll")),
              std::string(content.begin(), content.end()));
    std::vector<size_t> pieces;
    for (const fake_win32::Record& record : fake_win32::records()) {
        if (record.call == Call::WriteFile) {
            pieces.push_back(record.byteCount);
        }
    }
    // 3 * 32768 = 98304, which leaves 1696 of the 100000 bytes for the last write.
    EXPECT_EQ(pieces, (std::vector<size_t>{32768, 32768, 32768, 1696}));
}

TEST_F(CompressedWalkTest, NamesAreLittleEndianCodeUnitsSurrogatesIncluded) {
    // The second surrogate, 0xDE00, is stored as 00 DE: a zero byte inside a name must not end it,
    // only a whole zero unit does. The backslash makes the Omega a directory.
    const std::u16string name = u"\u03A9\\\U0001F600.txt";  // Omega, then a surrogate pair
    openAndUnpack(packed({{name, bytesOf("x")}}), u"C:\\r");

    EXPECT_EQ(applicationDllPath(), u"C:\\r\\" + name);
    EXPECT_EQ(readWholeFile(drive_.root() / "r/\u03A9/\U0001F600.txt"), "x");
}

TEST_F(CompressedWalkTest, FirstNameOnlyReadsNoSizeAndCreatesNothing) {
    open(workedExampleBlob());
    unpack(u"C:\\T\\r", true);

    EXPECT_EQ(applicationDllPath(), u"C:\\T\\r\\run");
    EXPECT_TRUE(fake_win32::records().empty());
    EXPECT_EQ(fake_win32::homeExpansionCount(), 0);
    EXPECT_TRUE(fs::is_empty(drive_.root()));
    // The 8 bytes after the name are run's size, 3 in little-endian order. Getting them here
    // proves that the walk consumed the name with its zero unit and nothing more.
    Bytes size(8);
    readExact(size.data(), size.size());  // the stream stands just after the first name
    EXPECT_EQ(size, (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CompressedWalkTest, NoEntryCreatesNothingInEitherMode) {
    for (bool firstNameOnly : {false, true}) {
        startOver();
        // With no entries the stream is just the end marker, an empty name, so there is no first
        // name to report either.
        open(attachedData(rawBlockFrame(entryStream({}))));
        unpack(u"C:\\T\\r", firstNameOnly);
        EXPECT_EQ(applicationDllPath(), u"");
        EXPECT_TRUE(fake_win32::records().empty());
        EXPECT_TRUE(fs::is_empty(drive_.root()));
    }
}

TEST_F(CompressedWalkTest, NameOf1023UnitsFitsAndOf1024EndsTheRun) {
    // 1023 units and the terminating zero make 1024. Only the first name is read, so no file with
    // so long a name has to be created on the host's file system.
    std::u16string name(1023, u'a');
    open(attachedData(rawBlockFrame(entryStream({{name, {}}}))));
    unpack(u"C:\\r", true);
    EXPECT_EQ(applicationDllPath(), u"C:\\r\\" + name);

    startOver();
    open(attachedData(rawBlockFrame(entryStream({{name + u"a", {}}}))));
    EXPECT_EXIT(unpack(u"C:\\r", true), ::testing::ExitedWithCode(2),
                "^Error, attached data holds a name of 1024 characters or more\\.\n$");
}

// A home and run directory pair with the CreateDirectoryW calls expected when the first of them
// fails.
struct DirectoryCase {
    const char* label;
    std::u16string home;
    std::u16string runDirectory;
    Paths createDirectoryCalls;
};

TEST_F(CompressedWalkTest, UpwardWalkStopsAtTheHomeDirectoryAndAtTheDrive) {
    // The first try fails as for a missing parent, so the walk climbs: it must
    // stop at the remembered home directory, or at the drive, without a call.
    const std::vector<DirectoryCase> cases = {
        {"home directory",
         u"C:\\Users\\tester",
         u"C:\\Users\\tester\\r",
         {"C:\\Users\\tester\\r", "C:\\Users\\tester\\r"}},
        {"drive", u"C:\\Users\\tester", u"C:\\r", {"C:\\r", "C:\\r"}},
        {"home on another drive", u"D:\\Home", u"C:\\r", {"C:\\r", "C:\\r"}},
    };
    for (const DirectoryCase& example : cases) {
        SCOPED_TRACE(example.label);
        startOver();
        // The retry really creates the run directory, so its parent must exist on the scratch
        // drive.
        fs::create_directories(drive_.root() / "Users/tester");
        fake_win32::setHomeDirectory(example.home);
        // Only the first call fails. The parents do exist, so without this the first try would
        // succeed and the walk would never climb.
        fake_win32::failCall(Call::CreateDirectoryW, 1, fake_win32::kErrorPathNotFound);

        openAndUnpack(packed({{u"run", bytesOf("abc")}}), example.runDirectory);

        // The same path twice in a row: the failed try and the retry. A climb past the stopping
        // point would show up as a call for C:\Users\tester or C: between them.
        EXPECT_EQ(fake_win32::pathsOf(Call::CreateDirectoryW),
                  extendedForms(example.createDirectoryCalls));
        EXPECT_EQ(readWholeFile(onDrive(example.runDirectory + u"\\run")), "abc");
        EXPECT_EQ(fake_win32::homeExpansionCount(), 1);
    }
}

// A failure to set up before the walk and the pattern for what it prints. The patterns are
// anchored at both ends, so further output on stderr fails the test too; four backslashes in the
// source match one in the path.
struct WalkFailure {
    const char* label;
    std::function<void(const fs::path& driveRoot)> arrange;
    const char* stderrPattern;
};

TEST_F(CompressedWalkTest, FailuresEndTheRunWithTheirMessage) {
    using fake_win32::failCall;
    const std::vector<WalkFailure> failures = {
        {"CreateFileW fails",
         [](const fs::path&) { failCall(Call::CreateFileW, 1, fake_win32::kErrorAccessDenied); },
         "^Error, failed to open 'C:\\\\T\\\\r\\\\run' for writing\\.\n$"},
        {"WriteFile fails",
         [](const fs::path&) { failCall(Call::WriteFile, 1, fake_win32::kErrorDiskFull); },
         "^Error, couldn't unpack file to target path\\. "
         "\\(\\[Error 112\\] There is not enough space on the disk\\.\\)\n$"},
        {"WriteFile writes less than asked", [](const fs::path&) { fake_win32::shortenWrite(1); },
         "^Error, couldn't unpack file to target path\\. "
         "\\(\\[Error 29\\] The system cannot write to the specified device\\.\\)\n$"},
        {"no directory can be made",
         [](const fs::path&) {
             // The walk prints nothing about the directory itself; the failure surfaces when the
             // first file in it cannot be opened.
             failCall(Call::CreateDirectoryW, 0, fake_win32::kErrorAccessDenied);
         },
         "^Error, failed to open 'C:\\\\T\\\\r\\\\run' for writing\\.\n$"},
        {"a file where a directory is expected",
         [](const fs::path& root) {
             // T/r must exist to hold the file named d. The message names d\x, so the walk got
             // past run and failed at the second entry.
             fs::create_directories(root / "T/r");
             std::ofstream(root / "T/r/d") << "in the way";
         },
         "^Error, failed to open 'C:\\\\T\\\\r\\\\d\\\\x' for writing\\.\n$"},
        {"{HOME} does not expand", [](const fs::path&) { fake_win32::failHomeExpansion(); },
         "^Error, couldn't runtime expand spec '\\{HOME\\}'\\.\n$"},
    };
    for (const WalkFailure& failure : failures) {
        SCOPED_TRACE(failure.label);
        startOver();
        // After startOver(), whose reset of the fake would undo the arrangement, and before the
        // walk, which runs into it.
        failure.arrange(drive_.root());
        open(workedExampleBlob());
        // The child ends in the middle of the walk and may leave files on the scratch drive; the
        // next startOver() removes them.
        EXPECT_EXIT(unpack(u"C:\\T\\r"), ::testing::ExitedWithCode(2), failure.stderrPattern);
    }
}

TEST_F(CompressedWalkTest, CutStreamEndsTheWalkWithTheDecodeError) {
    Bytes frame = rawBlockFrame(kWorkedEntryStream);
    // Takes off the 2-byte end marker and 3 of the 8 size bytes, while the block header still
    // announces all 37 bytes.
    frame.resize(frame.size() - 5);  // inside d\x's size
    open(attachedData(frame, false));
    EXPECT_EXIT(withStdoutOnStderr([&] { unpack(u"C:\\T\\r"); }), ::testing::ExitedWithCode(2),
                kDecodeError);
}

}  // namespace
