// The faithful variant as the packer writes it: the worked example's tree
// gives the worked example's bytes, and setuid bits need asking for.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "faithful_worked_example.h"
#include "pack_test_support.h"

using namespace packtest;

namespace {

// Leaves the access time alone and does not follow links, so a call on d/x dates the link itself
// and not run, which it points to. A failed ASSERT ends only this helper; the calling test is
// marked as failed but runs on.
void setModifiedTime(const fs::path& path, int64_t seconds, uint32_t nanoseconds = 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FaithfulBlob, WorkedExampleTreeGivesTheWorkedExampleBytes) {
    using namespace faithful_example;
    ScratchTree tree;
    tree.file("run", "abc", fs::perms(0755));
    fs::create_directory(tree.source() / "d");
    // A second name for the same inode, so the mode and time given to run hold for d/h too.
    fs::create_hard_link(tree.source() / "run", tree.source() / "d/h");
    tree.link("d/x", "../run");
    fs::create_directory(tree.source() / "e");
    // Set explicitly because the mode of a new directory depends on the umask.
    fs::permissions(tree.source() / "d", fs::perms(0750));
    fs::permissions(tree.source() / "e", fs::perms(0700));
    // Times come after everything is created: adding h and x to d changes the modification time of
    // d, and would overwrite one set earlier.
    setModifiedTime(tree.source() / "run", kFileTime, kFileNanoseconds);
    setModifiedTime(tree.source() / "d/x", kLinkTime);
    setModifiedTime(tree.source() / "d", kDirectoryTime);
    setModifiedTime(tree.source() / "e", kEmptyDirectoryTime);

    const PackerRun run = runPacker(
        {"blob", "--variant", "faithful", "--entry", "run", tree.source(), tree.out("blob")},
        tree.root());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = readFile(tree.out("blob"));
    EXPECT_EQ(bytes, std::string(kBytes.begin(), kBytes.end()));

    const PackerRun listed = runPacker({"list", tree.out("blob")}, tree.root());
    // The second name is listed as a hard link to run and not as another file of 3 bytes, and the
    // directories follow the files and links.
    EXPECT_EQ(listed.out,
              "f0755\t3\trun\n"
              "h\t=> run\td/h\n"
              "l\t-> ../run\td/x\n"
              "d0750\t-\td\n"
              "d0700\t-\te\n");
}

TEST(FaithfulBlob, SetuidAndSetgidBitsAreDroppedUnlessKept) {
    ScratchTree tree;
    tree.file("app", "#!/bin/sh\n", fs::perms(0755));
    tree.file("helper", "x", fs::perms(0755));
    // 06000 is setuid (04000) and setgid (02000) together, so the test covers both bits with one
    // file.
    ASSERT_EQ(chmod((tree.source() / "helper").c_str(), 06755), 0);

    const PackerRun dropped = runPacker(
        {"blob", "--variant", "faithful", "--entry", "app", tree.source(), tree.out("dropped")},
        tree.root());
    ASSERT_EQ(dropped.status, 0) << dropped.err;
    // The whole error output is compared: one warning covers both bits, and app, which has
    // neither, causes none. Dropping the bits is no error, so the status above is 0.
    EXPECT_EQ(dropped.err,
              "onefile-pack: warning: 'helper' is setuid and setgid; packed without that bit "
              "(--keep-setuid keeps it)\n");
    const PackerRun kept = runPacker({"blob", "--variant", "faithful", "--keep-setuid", "--entry",
                                      "app", tree.source(), tree.out("kept")},
                                     tree.root());
    ASSERT_EQ(kept.status, 0) << kept.err;
    // Keeping the bits was asked for, so there is nothing to warn about.
    EXPECT_EQ(kept.err, "");

    // Finds the line that ends in helper, steps back to its start and returns the first 5
    // characters, the kind and the mode. If helper is on the first line, rfind gives npos and
    // adding 1 wraps to 0, the start of the text. Without such a line the result is empty and the
    // comparison fails.
    auto helperLine = [&](const std::string& blob) {
        const std::string out = runPacker({"list", tree.out(blob)}, tree.root()).out;
        const size_t at = out.find("\thelper\n");
        return at == std::string::npos ? std::string() : out.substr(out.rfind('\n', at) + 1, 5);
    };
    EXPECT_EQ(helperLine("dropped"), "f0755");
    EXPECT_EQ(helperLine("kept"), "f6755");
}

// build writes the faithful variant for linux; blob keeps the stored one.
TEST(FaithfulBlob, IsWhatBuildWritesForLinux) {
    ScratchTree tree;
    tree.file("app", "#!/bin/sh\n", fs::perms(0755));
    ASSERT_EQ(
        runPacker({"blob", "--entry", "app", tree.source(), tree.out("blob")}, tree.root()).status,
        0);
    // No variant was named, so the header shows the default of blob.
    EXPECT_EQ(readFile(tree.out("blob")).substr(0, 3), "ZEX");
    const PackerRun built =
        runPacker({"build", "--entry", "app", tree.source(), tree.out("app")}, tree.root());
    ASSERT_EQ(built.status, 0) << built.err;
    // The data lies somewhere behind the launcher's own bytes, so it is searched for. Including
    // the name of the first entry makes a chance match on the three header letters unlikely.
    EXPECT_NE(readFile(tree.out("app")).find("ZEZapp"), std::string::npos);
}

}  // namespace
