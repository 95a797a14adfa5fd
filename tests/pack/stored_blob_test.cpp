/*
 * Runs the packer's blob command on scratch trees and checks what it writes: the exact bytes of
 * one example, the order and flags of entries, the 1023-byte limits, and equal output from equal
 * trees. A test fills a ScratchTree, packs it through runPacker, then reads the output file or has
 * the list command print it back. The pack's status is checked first, since the output of a failed
 * pack would say nothing.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pack_test_support.h"

using namespace packtest;

namespace {

using namespace std::string_literals;

// The two-entry example: executable run holding abc, link d/x -> ../run.
const std::string kStoredExample = "ZEX"s + "run\0"s + "\x01"s + "\x03\0\0\0\0\0\0\0"s + "abc"s +
                                   "d/x\0"s + "\x02"s + "../run\0"s + "\0"s + "\x20\0\0\0\0\0\0\0"s;

PackerRun packStored(const ScratchTree& tree, const std::string& entry,
                     const std::string& out = "out") {
    return runPacker({"blob", "--entry", entry, tree.source(), tree.out(out)}, tree.root());
}

/// A relative name of exactly length bytes, in components short enough for
/// the file system.
std::string nameOfLength(size_t length) {
    // A directory and its slash take 201 bytes, and the loop stops with 1 to 201 bytes left, so
    // the name never ends in a slash. Length 1023 gives five directories, 1005 bytes, and a file
    // name of 18.
    std::string name;
    while (name.size() + 201 < length) {
        name += std::string(200, 'd') + "/";
    }
    return name + std::string(length - name.size(), 'f');
}

}  // namespace

TEST(StoredBlob, TwoEntryExampleGivesItsFortyBytes) {
    ScratchTree tree;
    tree.file("run", "abc", fs::perms(0755));
    tree.link("d/x", "../run");
    const PackerRun run = packStored(tree, "run");
    ASSERT_EQ(run.status, 0) << run.err;
    // Checks the literal itself: 3 + 16 for run + 12 for the link + 1 + 8 = 40. The s suffix on
    // its pieces keeps their zero bytes, where a plain literal would be cut at the first.
    ASSERT_EQ(kStoredExample.size(), 40u);
    EXPECT_EQ(readFile(tree.out()), kStoredExample);
}

TEST(StoredBlob, EntryFirstThenByteWiseOrderWithExecuteFlags) {
    ScratchTree tree;
    tree.file("z/run", "#!/bin/sh\n", fs::perms(0700));
    tree.file("b", "bb");
    tree.file("a/z", "", fs::perms(0601));  // any execute bit counts
    tree.file("a-c", "1234", fs::perms(0600));
    tree.file("B", "x");
    tree.link("a/link", "/absolute/target");
    fs::create_directories(tree.source() / "empty/deeper");

    const PackerRun packed = packStored(tree, "z/run");
    ASSERT_EQ(packed.status, 0) << packed.err;
    const PackerRun listed = runPacker({"list", tree.out()}, tree.root());
    ASSERT_EQ(listed.status, 0) << listed.err;
    // z/run leads though it sorts last. The others go by the bytes of the whole path: B (0x42)
    // before a (0x61), and a-c before a/link because '-' (0x2D) is below '/' (0x2F). The empty
    // directories leave no line.
    EXPECT_EQ(listed.out,
              "x-\t10\tz/run\n"
              "--\t1\tB\n"
              "--\t4\ta-c\n"
              "-l\t-> /absolute/target\ta/link\n"
              "x-\t0\ta/z\n"
              "--\t2\tb\n");
}

TEST(StoredBlob, NamesAndLinkTargetsOf1023BytesFit) {
    ScratchTree tree;
    tree.file("run", "", fs::perms(0755));
    const std::string longName = nameOfLength(1023);
    tree.file(longName, "x");
    const std::string longTarget(1023, 't');
    tree.link("l", longTarget);

    const PackerRun packed = packStored(tree, "run");
    ASSERT_EQ(packed.status, 0) << packed.err;
    const PackerRun listed = runPacker({"list", tree.out()}, tree.root());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "x-\t0\trun\n--\t1\t" + longName + "\n-l\t-> " + longTarget + "\tl\n");
}

TEST(StoredBlob, RefusesNamesAndLinkTargetsOf1024Bytes) {
    for (const bool inTarget : {false, true}) {
        // A fresh tree for each round: the overlong file of the first would otherwise cause the
        // refusal in the second, and the link target would go untested.
        ScratchTree tree;
        tree.file("run", "", fs::perms(0755));
        if (inTarget) {
            tree.link("l", std::string(1024, 't'));
        } else {
            tree.file(nameOfLength(1024), "x");
        }
        const PackerRun run = packStored(tree, "run");
        EXPECT_EQ(run.status, 2) << inTarget;
        EXPECT_NE(run.err.find(inTarget ? "link target" : "at most 1023"), std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(tree.out()));
    }
}

TEST(PackedBlob, SameTreeGivesSameBytesForBothVariants) {
    ScratchTree tree;
    tree.file("run", "#!/bin/sh\n", fs::perms(0755));
    // Enough content for the compressor to share the work between threads.
    tree.file("lib/big.dat", bulkText(3));
    tree.link("lib/alias", "big.dat");

    for (const std::string variant : {"stored", "compressed"}) {
        std::vector<std::string> arguments = {"blob",    "--variant", variant,
                                              "--entry", "run",       tree.source()};
        if (variant == "compressed") {
            // Options go ahead of the source directory, the last element so far; pack then appends
            // the output path to its own copy.
            arguments.insert(arguments.end() - 1, {"--level", "3"});
        }
        const auto pack = [&](const std::string& out) {
            std::vector<std::string> withOut = arguments;
            withOut.push_back(tree.out(out));
            return runPacker(withOut, tree.root());
        };
        ASSERT_EQ(pack("first").status, 0) << variant;
        // Timestamps must not leak into the output.
        fs::last_write_time(
            tree.source() / "lib/big.dat",
            fs::last_write_time(tree.source() / "lib/big.dat") - std::chrono::hours(1));
        ASSERT_EQ(pack("second").status, 0) << variant;
        // Compared inside EXPECT_TRUE so that a mismatch prints the variant and not both blobs.
        EXPECT_TRUE(readFile(tree.out("first")) == readFile(tree.out("second"))) << variant;
    }
}
