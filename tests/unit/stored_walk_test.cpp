/*
 * Unpacks well-formed stored data into a scratch directory and checks the files, links,
 * permissions and reader position that result. Most tests build a blob, pass it to the fixture's
 * unpack() and read the tree back from disk; the worked example is written out byte by byte
 * instead, so it does not depend on the builder. unpack() takes the checksum from the blob it is
 * given unless told otherwise, so these tests never fail on a mismatch. The permission tests
 * without the fixture choose their own modes or umask, and the header test stops before the walk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "stored_blob.h"
#include "stored_walk_fixture.h"

namespace fs = std::filesystem;

namespace {

// Two entries: the executable "run" holding abc, and the link "d/x" holding ../run.
const std::vector<unsigned char> kWorkedExample = {
    0x5A, 0x45, 0x58,                                // "ZEX"
    0x72, 0x75, 0x6E, 0x00,                          // name run
    0x01,                                            // executable
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // size 3
    0x61, 0x62, 0x63,                                // abc
    0x64, 0x2F, 0x78, 0x00,                          // name d/x
    0x02,                                            // symbolic link
    0x2E, 0x2E, 0x2F, 0x72, 0x75, 0x6E, 0x00,        // ../run
    0x00,                                            // end marker
    0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // trailer: 32
};

// The first 32 bytes run up to and including the end marker, so the resize cuts off just the 8
// trailer bytes. Both arguments are copies, which leaves kWorkedExample intact for the other
// parameters.
std::vector<unsigned char> withTrailer(std::vector<unsigned char> blob,
                                       std::vector<unsigned char> trailer) {
    blob.resize(32);
    blob.insert(blob.end(), trailer.begin(), trailer.end());
    return blob;
}

struct WorkedExampleBlob {
    const char* name;
    std::vector<unsigned char> bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw object bytes.
void PrintTo(const WorkedExampleBlob& blob, std::ostream* out) {
    *out << blob.name;
}

// StoredWalkTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class WorkedExampleTest : public StoredWalkTest,
                          public ::testing::WithParamInterface<WorkedExampleBlob> {};

TEST_P(WorkedExampleTest, GivesExactlyTheListedTree) {
    fs::path run = runDirectory();
    EXPECT_EQ(unpack(GetParam().bytes, run), (run / "run").string());
    // 3 header bytes, 16 for the file, 12 for the link and 1 end marker make 32.
    EXPECT_EQ(attached_->cursor.position, 32u) << "the reader stops after the end marker";

    std::map<std::string, char> expected = {{"run", 'f'}, {"d", 'd'}, {"d/x", 'l'}};
    EXPECT_EQ(treeOf(run), expected);
    EXPECT_EQ(permissionsOf(run), 0700u);
    // The data has no entry for d; the walk makes it because d/x needs it.
    EXPECT_EQ(permissionsOf(run / "d"), 0700u);
    // Under the fixture's umask 022 a plain file gets 0644, and the executable flag turns that
    // into 0745.
    EXPECT_EQ(permissionsOf(run / "run"), 0745u);
    EXPECT_EQ(readWholeFile(run / "run"), "abc");
    EXPECT_EQ(fs::read_symlink(run / "d/x"), "../run");
}

// The trailer is never read: a wrong one, or none, unpacks the same.
INSTANTIATE_TEST_SUITE_P(
    Trailers, WorkedExampleTest,
    ::testing::Values(WorkedExampleBlob{"AsListed", kWorkedExample},
                      WorkedExampleBlob{"WrongTrailer",
                                        withTrailer(kWorkedExample, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                     0xFF, 0xFF, 0xFF})},
                      WorkedExampleBlob{"NoTrailer", withTrailer(kWorkedExample, {})}),
    [](const ::testing::TestParamInfo<WorkedExampleBlob>& blob) { return blob.param.name; });

TEST_F(StoredWalkTest, NoEntriesCreateNothing) {
    // With no file in the data there is nothing to start, so the returned target stays empty.
    EXPECT_EQ(unpack(StoredBlob().finish(), runDirectory()), "");
    EXPECT_TRUE(fs::is_empty(runDirectory()));
    EXPECT_EQ(attached_->cursor.position, 4u);
}

TEST_F(StoredWalkTest, FileContentCrossesCopyPieces) {
    // Sizes just below, at and just above 32768, then one that spans it more than three times.
    const std::vector<size_t> sizes = {0, 1, 32767, 32768, 32769, 100000};
    StoredBlob blob;
    std::vector<std::string> contents;
    for (size_t size : sizes) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // The pattern repeats every 251 bytes, which does not divide 32768, so a piece of that
            // length written twice or in the wrong place changes the content. Adding the size
            // shifts the pattern from file to file.
            content[i] = static_cast<char>((i * 7 + size) % 251);
        }
        blob.file("f" + std::to_string(size), content);
        contents.push_back(content);
    }
    unpack(blob.finish(), runDirectory());
    for (size_t i = 0; i < sizes.size(); ++i) {
        fs::path file = runDirectory() / ("f" + std::to_string(sizes[i]));
        EXPECT_EQ(readWholeFile(file), contents[i]) << file;
    }
}

TEST_F(StoredWalkTest, FlagsByteChoosesKindAndPermissions) {
    struct Case {
        unsigned char flags;
        char kind;
        mode_t mode;  // files only
    };
    // Bits 2 to 7 carry nothing; the link bit wins over the executable bit.
    const Case cases[] = {{0x00, 'f', 0644}, {0x01, 'f', 0745}, {0xFC, 'f', 0644},
                          {0xFD, 'f', 0745}, {0x02, 'l', 0},    {0x03, 'l', 0},
                          {0xFE, 'l', 0},    {0xFF, 'l', 0}};
    StoredBlob blob;
    for (const Case& c : cases) {
        std::string name = "e" + std::to_string(c.flags);
        // The shape of the entry has to follow the link bit: a link has a terminated target where
        // a file has a size, and a mismatch would make the reader lose its place in all later
        // entries.
        if (c.kind == 'l') {
            blob.link(name, "target", c.flags);
        } else {
            blob.file(name, "", c.flags);
        }
    }
    unpack(blob.finish(), runDirectory());
    for (const Case& c : cases) {
        fs::path path = runDirectory() / ("e" + std::to_string(c.flags));
        SCOPED_TRACE(path);
        if (c.kind == 'l') {
            ASSERT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(fs::read_symlink(path), "target");
        } else {
            // symlink_status looks at the entry itself, so a link that leads to a regular file
            // would not pass.
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_EQ(permissionsOf(path), c.mode);
        }
    }
}

// The owner gains execute in every case. Others gain it only where the group may read, so 0640
// gives 0741 but 0604 gives 0704. The group itself gains nothing, and bits already set stay.
TEST(ExecutePermission, OwnerAlwaysOthersAfterGroupRead) {
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{0644, 0745}, {0640, 0741}, {0604, 0704}, {0600, 0700},
                 {0000, 0100}, {0040, 0141}, {0460, 0561}, {0777, 0777}};
    for (const auto& c : cases) {
        EXPECT_EQ(executableModeOf(c.before), c.after) << std::oct << c.before;
    }
}

// An umask that takes away what the execute flag asks for: the mode is set
// after the file is made, as the rule says, not as the umask leaves it.
TEST(ExecutePermission, AppliesUnderAnUmaskThatTakesExecuteAway) {
    // Must come before the umask: a directory made under 0133 would lack the owner's execute bit
    // and could not be entered. For the same reason the walk unpacks straight into it and not into
    // a new run directory.
    ScratchDirectory scratch;
    ScopedUmask umask(0133);
    const std::vector<unsigned char> blob = StoredBlob().file("run", "x", 0x01).finish();
    auto attached = std::make_unique<StoredAttachedData>();
    ASSERT_TRUE(checkAttachedDataHeader(*attached, blob.data(), blob.size()));
    const int descriptor = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY);
    char execTarget[kTargetPathCapacity] = {};
    unpackAttachedData(*attached, descriptor, scratch.path().c_str(),
                       checksumOf(blob.data(), blob.size()), execTarget);
    close(descriptor);
    EXPECT_EQ(permissionsOf(scratch.path() / "run"), 0745u);  // 0644 by the rule
}

TEST_F(StoredWalkTest, ExistingEntriesAreReplaced) {
    fs::create_directories(runDirectory());
    // Longer than the new content, so a file that was overwritten but not cut would read
    // "abc3456789".
    writeWholeFile(runDirectory() / "file", "0123456789");
    writeWholeFile(runDirectory() / "over-file", "old");
    // A link that leads nowhere still occupies its name, and symlink() fails on a name that
    // exists, so the old link has to go first.
    fs::create_symlink("elsewhere", runDirectory() / "over-link");

    unpack(
        StoredBlob().file("file", "abc").link("over-file", "new").link("over-link", "new").finish(),
        runDirectory());
    EXPECT_EQ(readWholeFile(runDirectory() / "file"), "abc");
    EXPECT_EQ(fs::read_symlink(runDirectory() / "over-file"), "new");
    EXPECT_EQ(fs::read_symlink(runDirectory() / "over-link"), "new");
}

TEST_F(StoredWalkTest, LongestNameAndLinkTargetFit) {
    std::string name;
    // Five components of 200 letters and a slash take 1005 characters, and 18 more letters make
    // 1023. The name is split because Linux file systems commonly limit one component to 255
    // bytes.
    for (int i = 0; i < 5; ++i) {
        name += std::string(200, static_cast<char>('a' + i)) + "/";
    }
    name += std::string(1023 - name.size(), 'z');
    const std::string target(1023, 't');
    ASSERT_EQ(name.size(), 1023u);

    unpack(StoredBlob().file(name, "abc").link("l", target).finish(), runDirectory());
    EXPECT_EQ(readWholeFile(runDirectory() / name), "abc");
    EXPECT_EQ(fs::read_symlink(runDirectory() / "l"), target);
}

// 500 levels and the file name make 1001 characters, within the limit for a name, so a single
// entry has to create all 500 directories.
TEST_F(StoredWalkTest, DeeplyNestedNameIsCreated) {
    std::string name;
    for (int i = 0; i < 500; ++i) {
        name += "a/";
    }
    name += "f";
    EXPECT_EQ(unpack(StoredBlob().file(name, "deep").finish(), runDirectory()),
              (runDirectory() / name).string());
    EXPECT_EQ(readWholeFile(runDirectory() / name), "deep");
}

TEST_F(StoredWalkTest, DirectoriesBeyondTheCacheAreStillMade) {
    // More directories than the cache keeps; each gets a second entry after
    // all the others, when its descriptor is long closed.
    constexpr int kDirectories = kDirectorySlots / 4 * 3 + 100;
    auto directoryName = [](int i) {
        char name[16];
        snprintf(name, sizeof name, "d%05d", i);
        return std::string(name);
    };
    StoredBlob blob;
    // Each file holds its own directory's number, so content that lands in the wrong directory is
    // noticed below.
    for (int i = 0; i < kDirectories; ++i) {
        blob.file(directoryName(i) + "/f", std::to_string(i));
    }
    for (int i : {0, kDirectories / 2, kDirectories - 1}) {
        blob.file(directoryName(i) + "/g", "again");
    }
    unpack(blob.finish(), runDirectory());

    // Shows that the cache really did turn directories away; if it had held them all, the second
    // entries would prove nothing.
    EXPECT_LT(attached_->directories.used, static_cast<size_t>(kDirectories));
    for (int i = 0; i < kDirectories; ++i) {
        ASSERT_EQ(readWholeFile(runDirectory() / directoryName(i) / "f"), std::to_string(i)) << i;
    }
    for (int i : {0, kDirectories / 2, kDirectories - 1}) {
        EXPECT_EQ(readWholeFile(runDirectory() / directoryName(i) / "g"), "again");
    }
}

// The reader takes three bytes even when the first is already wrong, so "XEZ" also ends at
// position 3. With fewer bytes it stops at the end of the data: 2 for "ZE".
TEST(StoredHeader, OnlyZexIsAcceptedAndReaderStopsAfterIt) {
    const struct {
        std::string bytes;
        bool accepted;
        size_t position;
    } cases[] = {
        {std::string("ZEX\0", 4), true, 3},
        {std::string("ZEY\0", 4), false, 3},
        {std::string("ZEx\0", 4), false, 3},
        {std::string("zEX\0", 4), false, 3},
        {std::string("XEZ\0", 4), false, 3},
        {"ZEXtra", true, 3},
        {"ZE", false, 2},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A new object for each case, since the cursor position lives in it and would otherwise
        // carry over.
        auto attached = std::make_unique<StoredAttachedData>();
        // One byte more than the size passed on, so the empty case also has a real byte behind its
        // pointer.
        auto data = std::make_unique<unsigned char[]>(c.bytes.size() + 1);
        memcpy(data.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(checkAttachedDataHeader(*attached, data.get(), c.bytes.size()), c.accepted);
        EXPECT_EQ(attached->cursor.position, c.position);
    }
}

}  // namespace
