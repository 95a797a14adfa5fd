// A file of any size packs, and the packer's memory does not grow with it:
// attached data streams into its output and is never held whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack_test_support.h"

using namespace packtest;

namespace {

constexpr uint64_t kLargeSize = uint64_t{3} << 30;  // past every 32-bit size and offset

/// The bytes that the file takes on disk.
uint64_t allocated(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

/// The largest resident set of any child waited for so far.
uint64_t childrenPeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

TEST(LargeFile, ThreeGibibytesPackWithoutTheirWeightInMemory) {
    ScratchTree tree;
    tree.file("run", "#!/bin/sh\n", fs::perms(0755));
    const fs::path large = tree.source() / "large";
    {
        const int descriptor = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        const bool sized = ftruncate(descriptor, static_cast<off_t>(kLargeSize)) == 0;
        close(descriptor);
        if (!sized || allocated(large) > (64u << 20)) {
            GTEST_SKIP() << "the file system of " << tree.root()
                         << " keeps no sparse file of 3 GiB, which the test needs";
        }
    }

    const PackerRun built =
        runPacker({"build", "--quiet", "--entry", "run", tree.source(), tree.out()}, tree.root());
    ASSERT_EQ(built.status, 0) << built.err;
    if (!ONEFILE_SANITIZED) {
        // The sanitizers' own bookkeeping would measure them, not the packer.
        EXPECT_LT(childrenPeakResidentBytes(), uint64_t{128} << 20);
    }
    EXPECT_GT(fs::file_size(tree.out()), kLargeSize);
    EXPECT_LT(allocated(tree.out()), uint64_t{64} << 20) << "the holes were written out";

    // list reads the data back through the launcher's record and checksum.
    const PackerRun listed = runPacker({"list", tree.out()}, tree.root());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("f0644\t3221225472\tlarge\n"), std::string::npos) << listed.out;
}
