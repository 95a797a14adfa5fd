// The stored walk at its bounds and on bad input: every failure ends the run
// with status 2 and one line, and never reads or writes past a buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "one_line_stderr.h"
#include "scratch_directory.h"
#include "stored_blob.h"
#include "stored_walk_fixture.h"

namespace fs = std::filesystem;

namespace {

using StoredWalkDeathTest = StoredWalkTest;

/// A run directory so deep that the name "sub/nnn..." of an entry reaches the
/// 4095-character limit of a target path while every component stays below
/// the file system's 255 characters.
struct LongTargetPath {
    std::string runDirectory;
    size_t nameRoom;  // characters left for the name at exactly 4095

    explicit LongTargetPath(const fs::path& scratch) : runDirectory(scratch.string()) {
        auto room = [&] { return kTargetPathCapacity - 1 - runDirectory.size() - 1; };
        while (room() > 250) {
            runDirectory += "/" + std::string(std::min<size_t>(200, room() - 110), 'p');
        }
        nameRoom = room();
    }

    std::string name(size_t length) const { return "sub/" + std::string(length - 4, 'n'); }
};

TEST_F(StoredWalkTest, TargetPathOf4095CharactersIsWritten) {
    LongTargetPath longPath(scratch_.path());
    std::string name = longPath.name(longPath.nameRoom);
    std::string execTarget = unpack(StoredBlob().file(name, "abc").finish(), longPath.runDirectory);
    EXPECT_EQ(execTarget.size(), 4095u);
    EXPECT_EQ(execTarget, longPath.runDirectory + "/" + name);
    EXPECT_EQ(readWholeFile(execTarget), "abc");
}

TEST_F(StoredWalkDeathTest, TargetPathOf4096CharactersStopsBeforeTheEntry) {
    LongTargetPath longPath(scratch_.path());
    auto blob = StoredBlob().file("ok", "").file(longPath.name(longPath.nameRoom + 1), "").finish();
    EXPECT_EXIT(unpack(blob, longPath.runDirectory), ::testing::ExitedWithCode(2),
                kOneLineOnStderr);
    EXPECT_TRUE(fs::exists(fs::path(longPath.runDirectory) / "ok"));
    EXPECT_FALSE(fs::exists(fs::path(longPath.runDirectory) / "sub"));
}

TEST_F(StoredWalkDeathTest, FileWhereDirectoryIsExpectedFailsToOpen) {
    fs::create_directories(runDirectory());
    writeWholeFile(runDirectory() / "d", "not a directory");
    const std::string target = (runDirectory() / "d/x").string();
    const std::string message =
        "^" + literalRegex("Error, failed to open '" + target + "' for writing: Not a directory") +
        "\n$";
    EXPECT_EXIT(unpack(StoredBlob().file("d/x", "abc").finish(), runDirectory()),
                ::testing::ExitedWithCode(2), message);
    EXPECT_EXIT(unpack(StoredBlob().link("d/x", "../t").finish(), runDirectory()),
                ::testing::ExitedWithCode(2), message);
}

TEST_F(StoredWalkDeathTest, CutOrCorruptDataEndsWithOneLine) {
    const std::string name1024(1024, 'n');
    const struct {
        const char* what;
        std::vector<unsigned char> blob;
    } cases[] = {
        {"header only", StoredBlob().cut()},
        {"no end marker", StoredBlob().file("a", "x").cut()},
        {"name without terminator", StoredBlob().raw("abc").cut()},
        {"no flags byte", StoredBlob().raw(std::string("a\0", 2)).cut()},
        {"size cut short", StoredBlob().raw(std::string("a\0\0\3\0\0", 6)).cut()},
        {"size past the end",
         StoredBlob().raw(std::string("a\0\0", 3)).number(10).raw("abc").cut()},
        {"size past the trailer",
         StoredBlob().raw(std::string("a\0\0", 3)).number(UINT64_MAX).raw("abc").finish()},
        {"link target without terminator", StoredBlob().raw(std::string("l\0\2../r", 7)).cut()},
        {"name of 1024 bytes", StoredBlob().file(name1024, "abc").finish()},
        {"link target of 1024 bytes", StoredBlob().link("l", name1024).finish()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(unpack(c.blob, runDirectory()), ::testing::ExitedWithCode(2), kOneLineOnStderr);
    }
}

// A name that the packer would never write (a damaged launcher file) is
// refused before anything of its entry is made; nothing appears outside the
// run directory.
TEST_F(StoredWalkDeathTest, NamesThatLeaveTheRunDirectoryAreRefused) {
    for (const char* name : {"/etc/escaped", "../escaped", "a/../../escaped", "a/..", "..", ".",
                             "./a", "a/./b", "a//b", "a/"}) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(unpack(StoredBlob().file("first", "").file(name, "x").finish(), runDirectory()),
                    ::testing::ExitedWithCode(2),
                    "^Error, attached data holds a name that is not a path below the run "
                    "directory: '.*'\\.\n$");
        EXPECT_FALSE(fs::exists(scratch_.path() / "escaped"));
    }
}

TEST_F(StoredWalkTest, NamesThatOnlyLookOddAreWritten) {
    unpack(StoredBlob().file("..a", "1").file("a..", "2").file(".hidden/.b", "3").finish(),
           runDirectory());
    EXPECT_EQ(readWholeFile(runDirectory() / "..a"), "1");
    EXPECT_EQ(readWholeFile(runDirectory() / "a.."), "2");
    EXPECT_EQ(readWholeFile(runDirectory() / ".hidden/.b"), "3");
}

// A link of the walk's own leads nowhere: nothing is written through it,
// whether it points outside or back inside.
TEST_F(StoredWalkDeathTest, NothingIsWrittenThroughALink) {
    fs::create_directories(scratch_.path() / "outside");
    for (const char* target : {"../outside", "/tmp", "."}) {
        SCOPED_TRACE(target);
        EXPECT_EXIT(
            unpack(StoredBlob().link("l", target).file("l/x", "x").finish(), runDirectory()),
            ::testing::ExitedWithCode(2),
            "^Error, failed to open '.*/l/x' for writing: Not a directory\n$");
        EXPECT_TRUE(fs::is_empty(scratch_.path() / "outside"));
    }
}

// Changed bytes that keep the shape of the data are caught by the checksum
// before the walk returns, that is before the application could start.
TEST_F(StoredWalkDeathTest, ChangedBytesFailTheChecksum) {
    const std::vector<unsigned char> blob = StoredBlob().file("run", "abc", 0x01).finish();
    std::vector<unsigned char> changed = blob;
    changed[changed.size() - 12] ^= 0x01;  // "abc" becomes "abb"
    EXPECT_EXIT(unpack(changed, runDirectory(), checksumOf(blob.data(), blob.size())),
                ::testing::ExitedWithCode(2),
                "^Error, the launcher file is damaged: its attached data does not match the "
                "checksum it was packed with\\.\n$");
}

}  // namespace
