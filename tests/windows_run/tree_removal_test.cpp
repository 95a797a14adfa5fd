// The removal of the run directory's tree over the fake's handle calls,
// which work on the host: symbolic links stand for reparse points.

#include "run/windows/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/win32_removal.h"
#include "windows_run_fixture.h"

namespace {

const std::u16string kRunDirectory = u"C:\\T\\r";
// The same directory as kRunDirectory in extended form. removeTree is given this spelling, while
// the host-side checks and holdOpen use the plain one.
const std::u16string kExtended = u"\\\\?\\C:\\T\\r";

class TreeRemovalTest : public WindowsRunTest {
  protected:
    fs::path root() const { return onDrive(kRunDirectory); }

    /// What lies beside the run directory, which the removal must leave alone.
    fs::path outside() const { return onDrive(u"C:\\T\\outside"); }

    // Runs removeTree under the removal lock and keeps its answer until the lock is released. The
    // answer matters as much as the tree: the tests expect true once the directory is gone, and
    // false when something stayed or nothing was there.
    bool remove() {
        win32::acquireRemovalLock();
        bool complete = removeTree(kExtended.c_str());
        win32::releaseRemovalLock();
        return complete;
    }

    // Makes the parent directories first, since opening a stream creates the file but no directory
    // above it.
    static void write(const fs::path& path, const std::string& text = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

TEST_F(TreeRemovalTest, RemovesFilesDirectoriesAndReadOnlyFiles) {
    write(root() / "app.dll");
    write(root() / "data/deeper/still/file.txt");
    fs::create_directories(root() / "empty");
    write(root() / "data/locked.txt");
    // Without any write bit the file stands for a read-only one, which the removal has to delete
    // all the same.
    fs::permissions(root() / "data/locked.txt", fs::perms::owner_read | fs::perms::group_read);

    EXPECT_TRUE(remove());
    EXPECT_FALSE(fs::exists(root()));
    // The removal must stop at the run directory and leave C:\T itself.
    EXPECT_TRUE(fs::exists(root().parent_path()));
}

TEST_F(TreeRemovalTest, ATreeDeeperThanAnyPathIsRemovedLevelByLevel) {
    // 150 levels of 60 characters: paths of 9000, which no path call takes.
    fs::create_directories(root());
    // The tree is built relative to an open descriptor, because a path from the root would soon
    // pass the host's path limit.
    int directory = open(root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    const std::string level(60, 'd');
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(mkdirat(directory, level.c_str(), 0700), 0);
        int next = openat(directory, level.c_str(), O_RDONLY | O_DIRECTORY);
        // The parent is closed before the assertion, so one descriptor at most is open per level
        // and a failed openat leaks none.
        close(directory);
        ASSERT_GE(next, 0);
        directory = next;
    }
    int file = openat(directory, "bottom.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    close(file);
    close(directory);

    EXPECT_TRUE(remove());
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(TreeRemovalTest, LinksAreRemovedAsLinksAndWhatTheyPointAtStays) {
    write(outside() / "canary.txt", "keep");
    write(outside() / "file.txt", "keep");
    write(root() / "app.dll");
    fs::create_directory_symlink(outside(), root() / "junction");
    fs::create_directories(root() / "sub");
    fs::create_symlink(outside() / "file.txt", root() / "sub/link.txt");
    // This link's target is never made, so a removal that had to follow links would fail on it.
    fs::create_directory_symlink(root() / "missing", root() / "dangling");

    EXPECT_TRUE(remove());
    // symlink_status looks at the name itself; a plain exists would follow a link left here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root())));
    EXPECT_EQ(readWholeFile(outside() / "canary.txt"), "keep");
    EXPECT_EQ(readWholeFile(outside() / "file.txt"), "keep");
}

TEST_F(TreeRemovalTest, ARunDirectoryReplacedByALinkLosesOnlyTheLink) {
    write(outside() / "canary.txt", "keep");
    fs::create_directories(root().parent_path());
    fs::create_directory_symlink(outside(), root());

    EXPECT_TRUE(remove());
    // A plain exists would follow a surviving link to the outside directory and judge that
    // instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root())));
    EXPECT_EQ(readWholeFile(outside() / "canary.txt"), "keep");
}

TEST_F(TreeRemovalTest, GoesOnPastAFileInUseAndLeavesOnlyWhatHoldsIt) {
    write(root() / "a/held.dll");
    write(root() / "a/b/c.txt");
    write(root() / "a/z.txt");
    write(root() / "d.txt");
    // The held file has neighbours in its own directory and one level up. They must go, while "a"
    // and the root stay because they are not empty.
    fake_win32::holdOpen(kRunDirectory + u"\\a\\held.dll");

    EXPECT_FALSE(remove());
    EXPECT_TRUE(fs::exists(root() / "a/held.dll"));
    EXPECT_FALSE(fs::exists(root() / "a/b"));
    EXPECT_FALSE(fs::exists(root() / "a/z.txt"));
    EXPECT_FALSE(fs::exists(root() / "d.txt"));
}

TEST_F(TreeRemovalTest, NothingThereIsNothingRemoved) {
    // The run directory was never created in this test, and that counts as false, not as a
    // completed removal.
    EXPECT_FALSE(remove());
    write(root());  // a file where the run directory was: it goes as itself
    EXPECT_TRUE(remove());
    EXPECT_FALSE(fs::exists(root()));
}

}  // namespace
