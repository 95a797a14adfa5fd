// The sweep of what killed launchers left, over the fake: the processes that
// the fake knows are the live ones, a symbolic link stands for a reparse
// point, and a locked directory refuses to be opened for deletion.

#include "run/windows/stale_run_directories_windows.h"

#include <fstream>

#include "windows_run_fixture.h"

namespace {

const std::u16string kTemp = u"C:\\Temp";
const std::u16string kOwn = u"onefile_4242_123456_AAAAAAAAAAA";

class StaleRunDirectoriesTest : public WindowsRunTest {
  protected:
    /// This run's directory, named as the built-in spec names it.
    void ownRunDirectory(const std::u16string& name = kOwn) {
        const std::u16string path = u"\\\\?\\" + kTemp + u"\\" + name;
        std::copy_n(path.c_str(), path.size() + 1, runDirectoryExtended);
        fs::create_directories(inTemp(name));
    }

    fs::path inTemp(const std::u16string& name) const { return onDrive(kTemp + u"\\" + name); }

    /// A directory with a small tree in it, a read-only file included.
    void leftBehind(const std::u16string& name) {
        fs::create_directories(inTemp(name) / "data/deeper");
        std::ofstream(inTemp(name) / "app.dll") << "MZ";
        std::ofstream(inTemp(name) / "data/deeper/locked.txt") << "x";
        fs::permissions(inTemp(name) / "data/deeper/locked.txt", fs::perms::owner_read);
    }
};

TEST_F(StaleRunDirectoriesTest, RemovesWhatAGoneLauncherLeftAndNothingElse) {
    ownRunDirectory();
    fs::create_directories(onDrive(u"C:\\outside"));
    std::ofstream(onDrive(u"C:\\outside\\canary.txt")) << "keep";
    fake_win32::addProcess(77, u"C:\\Apps\\launcher.exe");

    const std::vector<std::u16string> gone = {u"onefile_78_000001_abcdefghijk",
                                              u"onefile_4294967295_999999_-_-_-_-_-_-"};
    const std::vector<std::u16string> staying = {
        u"onefile_77_000001_abcdefghijk",   // its launcher lives
        u"onefile_90_000001_abcdefghijk",   // held by a run
        u"onefile_91_00001_abcdefghijk",    // five digits of time
        u"onefile_92_000001_abcdefghij",    // ten characters of random text
        u"onefile_93_000001_abcdefghijk_",  // more after them
        u"onefile_0_000001_abcdefghijk",    // no launcher has id 0
        u"onefile_4294967296_000001_abcdefghijk", u"Onefile_94_000001_abcdefghijk",
        u"onefile_95_000001_abcdefgh.jk",         u"unrelated",
    };
    for (const std::u16string& name : gone) {
        leftBehind(name);
    }
    for (const std::u16string& name : staying) {
        leftBehind(name);
    }
    fake_win32::lockAsAnotherRun(kTemp + u"\\onefile_90_000001_abcdefghijk");
    // In the form, but a file and a link: not what a launcher makes.
    std::ofstream(inTemp(u"onefile_96_000001_abcdefghijk")) << "a file";
    fs::create_directory_symlink(onDrive(u"C:\\outside"), inTemp(u"onefile_97_000001_abcdefghijk"));

    sweepStaleRunDirectories();

    for (const std::u16string& name : gone) {
        EXPECT_FALSE(fs::exists(inTemp(name))) << fake_win32::toUtf8(name);
    }
    for (const std::u16string& name : staying) {
        EXPECT_TRUE(fs::exists(inTemp(name) / "app.dll")) << fake_win32::toUtf8(name);
    }
    EXPECT_TRUE(fs::is_regular_file(inTemp(u"onefile_96_000001_abcdefghijk")));
    EXPECT_TRUE(fs::is_symlink(inTemp(u"onefile_97_000001_abcdefghijk")));
    EXPECT_EQ(readWholeFile(onDrive(u"C:\\outside\\canary.txt")), "keep");
    EXPECT_TRUE(fs::exists(inTemp(kOwn)));
    EXPECT_EQ(fake_win32::runCalls("OpenDirectoryListing"),
              std::vector<std::string>{"OpenDirectoryListing \\\\?\\C:\\Temp"});
    for (const std::string& call : fake_win32::runCalls()) {
        EXPECT_EQ(call.find("(unlocked)"), std::string::npos) << call;
    }
}

TEST_F(StaleRunDirectoriesTest, RemovesAtMost16WithinItsTime) {
    ownRunDirectory();
    for (int i = 0; i < 20; ++i) {
        const std::string id = std::to_string(100 + i);
        leftBehind(u"onefile_" + std::u16string(id.begin(), id.end()) + u"_000001_abcdefghijk");
    }
    sweepStaleRunDirectories();
    EXPECT_EQ(std::distance(fs::directory_iterator(onDrive(kTemp)), fs::directory_iterator()),
              20 - 16 + 1);

    // Past its time before the first entry, it removes nothing.
    fake_win32::setTickStep(101);
    sweepStaleRunDirectories();
    EXPECT_EQ(std::distance(fs::directory_iterator(onDrive(kTemp)), fs::directory_iterator()),
              20 - 16 + 1);
}

TEST_F(StaleRunDirectoriesTest, ARunDirectoryOfAPackagesOwnSpecSweepsNothing) {
    ownRunDirectory(u"myapp_4242");
    leftBehind(u"onefile_78_000001_abcdefghijk");
    sweepStaleRunDirectories();
    EXPECT_TRUE(fs::exists(inTemp(u"onefile_78_000001_abcdefghijk")));
    EXPECT_TRUE(fake_win32::runCalls().empty());
}

TEST(RunDirectoryNameTest, TheLauncherComesFromNamesOfTheBuiltInFormOnly) {
    const std::vector<std::pair<std::u16string, unsigned long>> cases = {
        {u"onefile_4242_123456_AAAAAAAAAAA", 4242},
        {u"onefile_1_000000_-_-_-_-_-_-", 1},
        {u"onefile_4294967295_000000_zzzzzzzzzzz", 4294967295ul},
        {u"onefile_4294967296_000000_zzzzzzzzzzz", 0},
        {u"onefile_00000000001_000000_zzzzzzzzzzz", 0},  // eleven digits
        {u"onefile__000000_zzzzzzzzzzz", 0},
        {u"onefile_12_000000_zzzzzzzzzz", 0},
        {u"onefile_12_000000_zzzzzzzzzzzz", 0},
        {u"onefile_12_0000a0_zzzzzzzzzzz", 0},
        {u"onefile_12_000000_zzzzzzzzz=z", 0},
        {u"onefile_12-000000_zzzzzzzzzzz", 0},
        {u"onefile_12_000000", 0},
        {u"onefile_", 0},
        {u"", 0},
    };
    for (const auto& [name, launcher] : cases) {
        EXPECT_EQ(launcherOfRunDirectoryName(name.c_str(), name.size()), launcher)
            << fake_win32::toUtf8(name);
    }
    // The length counts, not a terminator: a longer buffer's rest is no part of the name.
    const std::u16string longer = u"onefile_7_000000_zzzzzzzzzzzXYZ";
    EXPECT_EQ(launcherOfRunDirectoryName(longer.c_str(), longer.size() - 3), 7u);
}

}  // namespace
