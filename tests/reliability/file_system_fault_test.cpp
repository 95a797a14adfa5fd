#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "reliability_fixture.h"

namespace {

using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

const std::vector<std::string> kExitOnItsOwn = {"exit-after", "0", "5"};
// About 2 MiB in 20 files of 50 to 150 KiB.
constexpr PayloadShape kPayload{20, 2u << 20};

struct FullFileSystemCase {
    const char* name;
    const char* tmpfsOptions;
    std::string errors;  // a regular expression
};

void PrintTo(const FullFileSystemCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class FullFileSystemTest : public ReliabilityTest,
                           public ::testing::WithParamInterface<FullFileSystemCase> {};

// A failed unpacking ends the run with its message and status 2, and the
// partly written run directory goes: a full disk is not made fuller by it.
TEST_P(FullFileSystemTest, EndsTheUnpackingWithItsMessage) {
    fs::path left = scratch() / "left.txt";
    std::string temporary = temporaryDirectory().string();
    LaunchOptions options = inSandbox(
        runOf(payloadLauncher(kPayload), kExitOnItsOwn),
        {"--tmpfs", temporary, GetParam().tmpfsOptions, "--report-left", temporary, left.string()});
    Outcome outcome = LauncherProcess(options).finish();
    if (sandboxUnavailable(outcome)) {
        GTEST_SKIP() << "no small file system can be mounted here: " << outcome.errors;
    }
    EXPECT_EQ(outcome.exitCode(), 2);
    EXPECT_THAT(outcome.errors, MatchesRegex(GetParam().errors));
    EXPECT_EQ(outcome.output, "");

    std::vector<std::string> paths;
    std::ifstream report(left);
    for (std::string line; std::getline(report, line);) {
        paths.push_back(line);
    }
    EXPECT_THAT(paths, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullFileSystemTest,
    ::testing::Values(
        FullFileSystemCase{"NoSpaceLeft", "size=256k",
                           "Error, couldn't unpack file to target path\\.: No space left on "
                           "device\n"},
        FullFileSystemCase{"NoInodeLeft", "nr_inodes=6",
                           "Error, failed to open '.*/" + kRunDirectoryPattern +
                               "/[^']+' for writing: No space left on device\n"}),
    [](const auto& instance) { return instance.param.name; });

/// The size of the largest file of the tree below root.
uintmax_t largestFileBelow(const fs::path& root) {
    uintmax_t largest = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            largest = std::max(largest, entry.file_size());
        }
    }
    return largest;
}

// The limit binds exactly: a file of the limit's size is written, one byte
// more is not.
TEST_F(ReliabilityTest, FileSizeLimitBindsAtItsExactSize) {
    const fs::path& launcher = payloadLauncher(kPayload);
    uintmax_t largest = largestFileBelow(payloadSource());

    LaunchOptions fits = runOf(launcher, kExitOnItsOwn);
    fits.fileSizeLimit = largest;
    Outcome fitted = LauncherProcess(fits).finish();
    EXPECT_EQ(fitted.exitCode(), 5) << fitted.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());

    LaunchOptions tooSmall = runOf(launcher, kExitOnItsOwn);
    tooSmall.fileSizeLimit = largest - 1;
    Outcome stopped = LauncherProcess(tooSmall).finish();
    EXPECT_EQ(stopped.exitCode(), 2);
    EXPECT_EQ(stopped.errors, "Error, couldn't unpack file to target path.: File too large\n");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
