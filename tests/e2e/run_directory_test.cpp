// What the launcher guards its run directory against: mounts and links that
// an application puts below or in place of it, a name that someone else took
// first, and a launcher file that was cut short, had bytes changed, or runs
// where /proc is hidden. Tests that need private namespaces skip where the
// kernel refuses them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "e2e_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::StartsWith;

std::string readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, fs::perms(0755));
}

/// Files below directory, relative, for comparing a tree before and after.
std::vector<std::string> filesBelow(const fs::path& directory) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        files.push_back(entry.path().lexically_relative(directory).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A bind mount below the run directory, and a crash: the removal leaves the
// mounted directory's files alone and says that the run directory stays.
TEST_F(LauncherTest, MountBelowTheRunDirectoryIsLeftAlone) {
    const fs::path mounted = scratch() / "mounted";
    fs::create_directories(mounted / "sub");
    std::ofstream(mounted / "canary") << "keep\n";
    std::ofstream(mounted / "sub" / "canary") << "keep\n";

    LaunchOptions options = probeRun({"bind-mount", mounted.c_str(), "mnt", "raise", "11"});
    options.privateNamespaces = true;
    Outcome outcome = LauncherProcess(options).finish();
    if (outcome.namespacesRefused()) {
        GTEST_SKIP() << outcome.errors;
    }
    EXPECT_EQ(outcome.exitCode(), 128 + 11) << outcome.errors;
    EXPECT_THAT(outcome.errors,
                MatchesRegex("Warning, couldn't remove all of the run directory '.*'\\.\n"));
    EXPECT_EQ(filesBelow(mounted), (std::vector<std::string>{"canary", "sub", "sub/canary"}));
}

// The application renames its run directory away and puts a link to another
// directory in its place: the removal empties the directory that it made,
// wherever it went, takes the link away and leaves the link's target alone.
TEST_F(LauncherTest, RunDirectorySwappedForALinkLeavesTheTargetAlone) {
    const fs::path target = scratch() / "target";
    fs::create_directories(target / "sub");
    std::ofstream(target / "sub" / "precious") << "keep\n";

    Outcome outcome =
        LauncherProcess(probeRun({"swap-for-link", target.c_str(), "exit", "0"})).finish();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.errors;
    EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"sub", "sub/precious"}));
    const std::vector<fs::path> left = leftInTemporaryDirectory();
    ASSERT_THAT(left, SizeIs(1));  // the moved directory, emptied: its new name is not known
    EXPECT_THAT(left[0].string(), testing::EndsWith(".moved"));
    EXPECT_TRUE(fs::is_empty(left[0]));
}

// A run directory whose name is taken is never used, be it a directory or a
// link that someone put there; a spec that gives the same name again fails.
TEST_F(LauncherTest, TakenRunDirectoryNameIsNotUsed) {
    const fs::path source = scratch() / "fixed-app";
    fs::create_directory(source);
    fs::copy_file(ONEFILE_E2E_PROBE_PATH, source / "app");
    fs::permissions(source / "app", fs::perms(0755));
    const fs::path launcher = scratch() / "bin" / "fixed";
    runPacker({"build", "--entry", "app", "--run-directory", "{TEMP}/planted", source.string(),
               launcher.string()});
    const fs::path outside = scratch() / "outside";
    fs::create_directory(outside);

    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "link" : "directory");
        const fs::path planted = temporaryDirectory() / "planted";
        if (asLink) {
            fs::create_directory_symlink(outside, planted);
        } else {
            fs::create_directory(planted);
            std::ofstream(planted / "canary") << "keep\n";
        }
        Outcome outcome = LauncherProcess(runOf(launcher, {"exit", "0"})).finish();
        EXPECT_EQ(outcome.exitCode(), 2);
        EXPECT_EQ(outcome.errors, "Error, couldn't create the run directory '" + planted.string() +
                                      "': File exists\n");
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(asLink ? fs::is_symlink(planted) : fs::exists(planted / "canary"), true);
        fs::remove_all(planted);
    }
}

/// A launcher carrying the probe as "app" and a data file, with the offsets
/// of the data file's entry in the launcher file.
struct DamageablePackage {
    fs::path launcher;
    std::string bytes;
    size_t dataName = 0;     // the data file's entry: its name,
    size_t dataFlags = 0;    // its flags byte,
    size_t dataSize = 0;     // its size field,
    size_t dataContent = 0;  // and its content
};

DamageablePackage packDamageable(const fs::path& scratch) {
    const fs::path source = scratch / "damageable";
    fs::create_directory(source);
    fs::copy_file(ONEFILE_E2E_PROBE_PATH, source / "app");
    fs::permissions(source / "app", fs::perms(0755));
    std::ofstream(source / "data.txt") << std::string(64, 'd');
    DamageablePackage package;
    package.launcher = scratch / "bin" / "damageable";
    runPacker({"build", "--entry", "app", source.string(), package.launcher.string()});
    package.bytes = readBytes(package.launcher);
    // Entries come in order, the entry first: "app", then "data.txt".
    package.dataName = package.bytes.find(std::string("data.txt\0", 9));
    package.dataFlags = package.dataName + 9;
    package.dataSize = package.dataFlags + 1;
    package.dataContent = package.dataSize + 8;
    return package;
}

// Changed bytes of a launcher file never write outside the run directory and
// never start the application: the run ends with one line and status 2,
// whether the change shows at once (a name that leaves the run directory, a
// size that runs past the end) or only in the checksum (changed file data).
TEST_F(LauncherTest, ChangedBytesEndTheRunBeforeTheApplication) {
    const DamageablePackage package = packDamageable(scratch());
    ASSERT_NE(package.dataName, std::string::npos);
    const struct {
        const char* what;
        size_t offset;
        char value;
    } changes[] = {
        {"name", package.dataName, '/'},
        {"flags", package.dataFlags, '\x02'},
        {"size", package.dataSize, '\x7f'},
        {"size, high byte", package.dataSize + 7, '\x01'},
        {"content", package.dataContent + 10, 'D'},
    };
    const std::vector<std::string> scratchBefore = filesBelow(scratch());
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        std::string damaged = package.bytes;
        damaged[change.offset] = change.value;
        const fs::path launcher = scratch() / "bin" / "damaged";
        writeBytes(launcher, damaged);
        Outcome outcome = LauncherProcess(runOf(launcher, {"exit", "0"})).finish();
        EXPECT_EQ(outcome.exitCode(), 2) << outcome.errors;
        EXPECT_THAT(outcome.errors, MatchesRegex("Error, [^\n]*\n")) << outcome.errors;
        EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
        fs::remove(launcher);
        EXPECT_EQ(filesBelow(scratch()), scratchBefore);
    }
}

// A file 511 directories deep, the deepest a name allows, unpacks and goes
// again with a stack of 256 KiB: making the levels takes no stack per level.
TEST_F(LauncherTest, DeepestNameUnpacksWithinASmallStack) {
    const fs::path source = scratch() / "deep";
    fs::path directory = source;
    for (int level = 0; level < 511; ++level) {
        directory /= "d";
    }
    fs::create_directories(directory);
    std::ofstream(directory / "f") << "bottom\n";
    fs::copy_file(ONEFILE_E2E_PROBE_PATH, source / "app");
    fs::permissions(source / "app", fs::perms(0755));
    const fs::path launcher = scratch() / "bin" / "deep";
    runPacker({"build", "--entry", "app", source.string(), launcher.string()});

    LaunchOptions options = runOf(launcher, {"exit", "4"});
    options.stackLimit = 256 * 1024;
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 4) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A launcher file cut short on its way says so before it unpacks anything.
TEST_F(LauncherTest, CutShortLauncherSaysSo) {
    const DamageablePackage package = packDamageable(scratch());
    const fs::path launcher = scratch() / "bin" / "cut";
    writeBytes(launcher, package.bytes.substr(0, package.bytes.size() - 100));
    Outcome outcome = LauncherProcess(runOf(launcher, {"exit", "0"})).finish();
    EXPECT_EQ(outcome.exitCode(), 2);
    EXPECT_EQ(outcome.errors, "Error, the launcher file '" + launcher.string() +
                                  "' is cut short: it holds " +
                                  std::to_string(package.bytes.size() - 100) + " bytes of the " +
                                  std::to_string(package.bytes.size()) + " it was packed with.\n");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// Without /proc the launcher cannot know its own path: it says so before
// anything is made.
TEST_F(LauncherTest, HiddenProcEndsTheRunBeforeAnythingIsMade) {
    if (ONEFILE_E2E_SANITIZED) {
        GTEST_SKIP() << "the sanitizer's runtime needs /proc itself";
    }
    LaunchOptions options = probeRun({"exit", "0"});
    options.privateNamespaces = true;
    options.hideProc = true;
    Outcome outcome = LauncherProcess(options).finish();
    if (outcome.namespacesRefused()) {
        GTEST_SKIP() << outcome.errors;
    }
    EXPECT_EQ(outcome.exitCode(), 2);
    EXPECT_EQ(outcome.errors,
              "Error, couldn't read the launcher's own path from /proc/self/exe.\n");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
