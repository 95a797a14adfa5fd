// The faithful variant's walk: what the tree held (modes, times, empty
// directories, hard links) is what the run directory holds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "faithful_worked_example.h"
#include "one_line_stderr.h"
#include "stored_blob.h"
#include "stored_walk_fixture.h"

namespace fs = std::filesystem;

namespace {

using FaithfulWalkDeathTest = StoredWalkTest;

// Uses lstat, so a symbolic link reports its own time and mode. If the call fails, the test is
// marked failed and goes on with a zeroed status.
struct stat statusOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST_F(StoredWalkTest, FaithfulWorkedExampleGivesItsTree) {
    using namespace faithful_example;
    const fs::path run = runDirectory();
    EXPECT_EQ(unpack(kBytes, run), (run / "run").string());

    // A hard link is an ordinary file once made, so d/h shows as 'f'; only d/x is a link by type.
    const std::map<std::string, char> expected = {
        {"run", 'f'}, {"d", 'd'}, {"d/h", 'f'}, {"d/x", 'l'}, {"e", 'd'}};
    EXPECT_EQ(treeOf(run), expected);
    EXPECT_EQ(readWholeFile(run / "run"), "abc");
    EXPECT_EQ(fs::read_symlink(run / "d/x"), "../run");

    const struct stat file = statusOf(run / "run");
    EXPECT_EQ(file.st_mode & 07777, 0755u);
    EXPECT_EQ(file.st_mtim.tv_sec, kFileTime);
    EXPECT_EQ(file.st_mtim.tv_nsec, kFileNanoseconds);
    // Two names, run and d/h, share one inode; the inode comparison below tells a real link from a
    // copy.
    EXPECT_EQ(file.st_nlink, 2u);
    EXPECT_EQ(statusOf(run / "d/h").st_ino, file.st_ino);
    EXPECT_EQ(statusOf(run / "d/x").st_mtim.tv_sec, kLinkTime);

    // The directory's entry came after its contents: its time stays.
    const struct stat directory = statusOf(run / "d");
    EXPECT_EQ(directory.st_mode & 07777, 0750u);
    EXPECT_EQ(directory.st_mtim.tv_sec, kDirectoryTime);
    const struct stat empty = statusOf(run / "e");
    EXPECT_EQ(empty.st_mode & 07777, 0700u);
    EXPECT_EQ(empty.st_mtim.tv_sec, kEmptyDirectoryTime);
}

// Modes are what was packed, whatever the umask (022 here) would make of them.
TEST_F(StoredWalkTest, FaithfulModesAreKeptExactly) {
    // Umask 022 would turn 0666 into 0644 and 0777 into 0755. 0444 and 0000 deny writing to files
    // that still have to receive their content, and the last three carry the set-user-ID,
    // set-group-ID and sticky bits.
    const unsigned modes[] = {0600, 0444, 0666, 0777, 0000, 04755, 02755, 01777};
    FaithfulBlob blob;
    for (unsigned mode : modes) {
        // The name holds the mode in decimal: 0600 becomes "f384". The check below builds it the
        // same way.
        blob.file("f" + std::to_string(mode), "x", mode);
    }
    // The directory's entry follows its content, since mode 0555 would keep an unprivileged user
    // from adding the file afterwards.
    blob.file("dir/inside", "y").directory("dir", 0555);
    unpack(blob.finish(), runDirectory());
    for (unsigned mode : modes) {
        EXPECT_EQ(statusOf(runDirectory() / ("f" + std::to_string(mode))).st_mode & 07777, mode)
            << std::oct << mode;
    }
    EXPECT_EQ(statusOf(runDirectory() / "dir").st_mode & 07777, 0555u);
    EXPECT_EQ(readWholeFile(runDirectory() / "dir/inside"), "y");
    fs::permissions(runDirectory() / "dir", fs::perms::owner_all);  // for the scratch's removal
}

TEST_F(StoredWalkTest, FaithfulTimesBeforeTheEpochAndTheirNanosecondsAreKept) {
    // One day before the epoch, with the largest valid nanosecond count. Nanoseconds count
    // forward, so the time lies just under one second after -86400.
    unpack(FaithfulBlob().file("old", "", 0644, -86400, 999999999).finish(), runDirectory());
    const struct stat status = statusOf(runDirectory() / "old");
    EXPECT_EQ(status.st_mtim.tv_sec, -86400);
    EXPECT_EQ(status.st_mtim.tv_nsec, 999999999);
}

TEST_F(StoredWalkTest, FaithfulHardLinkReplacesAnEarlierEntryOfItsName) {
    // link(2) refuses a name that exists, so b with its "2" has to give way before b can become a
    // second name of a.
    unpack(FaithfulBlob().file("a", "1").file("b", "2").hardLink("b", "a").finish(),
           runDirectory());
    EXPECT_EQ(readWholeFile(runDirectory() / "b"), "1");
    EXPECT_EQ(statusOf(runDirectory() / "b").st_ino, statusOf(runDirectory() / "a").st_ino);
}

TEST_F(FaithfulWalkDeathTest, FaithfulBadEntriesEndWithOneLine) {
    // Each blob breaks one rule. 010000 and 1000000000 are the first values past their ranges. The
    // raw strings carry an explicit length because they contain NUL bytes; the last one holds
    // name, kind, mode 0644 and only two of the eight bytes of the seconds.
    const struct {
        const char* what;
        std::vector<unsigned char> blob;
    } cases[] = {
        {"unknown kind", FaithfulBlob().raw(std::string("a\0x", 3)).finish()},
        {"mode above 07777", FaithfulBlob().file("a", "", 010000).finish()},
        {"a billion nanoseconds", FaithfulBlob().file("a", "", 0644, 0, 1000000000).finish()},
        {"hard link to nothing", FaithfulBlob().hardLink("a", "missing").finish()},
        {"hard link to a directory",
         FaithfulBlob().file("d/f", "").directory("d", 0755).hardLink("h", "d").finish()},
        {"time cut short", FaithfulBlob().raw(std::string("a\0f\xa4\x01\0\0", 7)).finish()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The walk ends the process, so EXPECT_EXIT runs it in a child and the loop can go on.
        EXPECT_EXIT(unpack(c.blob, runDirectory()), ::testing::ExitedWithCode(2), kOneLineOnStderr);
    }
}

// A hard link's name for the earlier entry is checked as every name is: it
// cannot reach a file outside the run directory.
TEST_F(FaithfulWalkDeathTest, FaithfulHardLinkToOutsideIsRefused) {
    // The file exists, and the message expected below is about the name, so an error for a missing
    // target would not pass.
    writeWholeFile(scratch_.path() / "secret", "s");
    for (const char* existing : {"../secret", "/etc/passwd", "a/../../secret"}) {
        SCOPED_TRACE(existing);
        EXPECT_EXIT(
            unpack(FaithfulBlob().file("a/f", "").hardLink("h", existing).finish(), runDirectory()),
            ::testing::ExitedWithCode(2),
            "^Error, attached data holds a name that is not a path below the run directory: "
            "'.*'\\.\n$");
        // The child works on the same file system, so a link it made before ending would show
        // here.
        EXPECT_FALSE(fs::exists(runDirectory() / "h"));
    }
}

}  // namespace
