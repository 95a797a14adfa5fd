/*
 * Checks the compressed variant from the writer's side: the packer, or its library function, makes
 * a blob, and zstd itself decodes it for comparison with the expected entry stream. decodeBlob
 * takes off the header, filler and trailer and checks them on the way, so tests that use it check
 * the framing as well. The other concerns are the 2^27 limit on the window, the conversion of
 * names and links, and output that does not depend on the number of worker threads.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include "compressed_blob_writer.h"
#include "pack_test_support.h"
#include "source_tree.h"
#include "staged_output.h"

using namespace packtest;
using namespace std::string_literals;

namespace {

// The entry stream of the two-entry example: run holding abc, empty d\x.
const std::string kTwoEntryStream = "r\0u\0n\0\0\0"s + "\x03\0\0\0\0\0\0\0"s + "abc"s +
                                    "d\0\\\0x\0\0\0"s + "\0\0\0\0\0\0\0\0"s + "\0\0"s;

// What decodeBlob found: the header as zstd parsed it, and the decoded entry stream, which is
// empty when decoding failed.
struct UnpackedFrame {
    ZSTD_frameHeader header{};
    std::string content;
};

/// Checks the frame around the body of a compressed blob and decodes it.
UnpackedFrame decodeBlob(const std::string& blob) {
    UnpackedFrame frame;
    // The checks are EXPECT because gtest's ASSERT macros work only in functions that return void.
    // A failure is noted and decoding goes on.
    EXPECT_EQ(blob.substr(0, 3), "ZEY");
    EXPECT_EQ(blob.substr(blob.size() - 12, 4), "\0\0\0\0"s);  // filler
    uint64_t trailer = 0;
    // Reads the last 8 bytes from the highest to the lowest. In a blob of 61 bytes the index runs
    // from 60 down to 53, and the result should be 53.
    for (size_t i = 8; i > 0; --i) {
        trailer = (trailer << 8) | static_cast<unsigned char>(blob[blob.size() - 9 + i]);
    }
    EXPECT_EQ(trailer, blob.size() - 8);
    const std::string body = blob.substr(3, blob.size() - 3 - 12);
    // Equal sizes mean that one frame fills the whole body, with no second frame or stray bytes
    // behind it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(body.data(), body.size()), body.size());
    // Zero means that the header was parsed completely; a positive result would be the number of
    // bytes zstd still wants.
    EXPECT_EQ(ZSTD_getFrameHeader(&frame.header, body.data(), body.size()), 0u);
    const unsigned long long contentSize = ZSTD_getFrameContentSize(body.data(), body.size());
    EXPECT_LT(contentSize, ZSTD_CONTENTSIZE_ERROR);  // the packer states the size
    // The unknown and error results are the two highest 64-bit values, and a buffer of that size
    // could not be allocated.
    frame.content.resize(contentSize < ZSTD_CONTENTSIZE_ERROR ? contentSize : 0);
    const size_t size =
        ZSTD_decompress(frame.content.data(), frame.content.size(), body.data(), body.size());
    EXPECT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
    frame.content.resize(ZSTD_isError(size) ? 0 : size);
    return frame;
}

}  // namespace

TEST(CompressedBlob, TwoEntryTreeDecodesToItsEntryStream) {
    ScratchTree tree;
    tree.file("run", "abc");
    tree.file("d/x", "");
    for (const char* level : {"1", "19", "22"}) {
        const PackerRun run = runPacker({"blob", "--variant", "compressed", "--level", level,
                                         "--entry", "run", tree.source(), tree.out()},
                                        tree.root());
        ASSERT_EQ(run.status, 0) << run.err;
        const UnpackedFrame frame = decodeBlob(readFile(tree.out()));
        ASSERT_EQ(kTwoEntryStream.size(), 37u);
        EXPECT_EQ(frame.content, kTwoEntryStream) << level;
        EXPECT_EQ(frame.header.frameType, ZSTD_frame);
        EXPECT_EQ(frame.header.checksumFlag, 1u);
        EXPECT_EQ(frame.header.dictID, 0u);
        // The same limit that list enforces when it reads a blob.
        EXPECT_LE(frame.header.windowSize, uint64_t{1} << 27);
    }
}

TEST(CompressedBlob, WindowStaysWithin2To27AtEveryLevel) {
    // A content size so large that it does not hold the window down, which leaves the level's own
    // choice and the cap to decide.
    constexpr uint64_t kHuge = uint64_t{1} << 40;
    // Negative levels are tried at both ends of their range. Level 0 is left out because zstd
    // takes it as its default level.
    std::vector<int> levels = {ZSTD_minCLevel(), -1};
    for (int level = 1; level <= ZSTD_maxCLevel(); ++level) {
        levels.push_back(level);
    }
    for (const int level : levels) {
        EXPECT_LE(pack::frameWindowLog(level, kHuge), 27) << level;
        EXPECT_LE(pack::frameWindowLog(level, ZSTD_CONTENTSIZE_UNKNOWN), 27) << level;
    }
    // The cap does not shrink what a level picks below it.
    EXPECT_EQ(pack::frameWindowLog(19, kHuge),
              static_cast<int>(ZSTD_getCParams(19, kHuge, 0).windowLog));
}

TEST(CompressedBlob, NamesBecomeUtf16AndLinksTheFilesTheyReach) {
    ScratchTree tree;
    tree.file("app.dll", "MZ!");
    tree.file("\xC3\xA9/\xC3\xBC.txt", "hi");  // é/ü.txt
    tree.link("lib/alias", "../app.dll");
    const PackerRun run = runPacker(
        {"blob", "--variant", "compressed", "--entry", "app.dll", tree.source(), tree.out()},
        tree.root());
    ASSERT_EQ(run.status, 0) << run.err;

    // The link has become a second copy of app.dll's 3 bytes under its own name. Slashes turn into
    // backslashes, and é, two bytes in UTF-8, is the single unit 00E9, stored as E9 00.
    const std::string expected = "a\0p\0p\0.\0d\0l\0l\0\0\0"s + "\x03\0\0\0\0\0\0\0MZ!"s +
                                 "l\0i\0b\0\\\0a\0l\0i\0a\0s\0\0\0"s + "\x03\0\0\0\0\0\0\0MZ!"s +
                                 "\xE9\0\\\0\xFC\0.\0t\0x\0t\0\0\0"s + "\x02\0\0\0\0\0\0\0hi"s +
                                 "\0\0"s;
    EXPECT_EQ(decodeBlob(readFile(tree.out())).content, expected);

    // Listing turns the names back into UTF-8 but keeps the backslashes.
    const PackerRun listed = runPacker({"list", tree.out()}, tree.root());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "--\t3\tapp.dll\n"
              "--\t3\tlib\\alias\n"
              "--\t2\t\xC3\xA9\\\xC3\xBC.txt\n");
}

TEST(CompressedBlob, WorkerCountDoesNotChangeTheFrame) {
    // A library without worker threads would compress in one and give
    // another frame: the packer must be linked with one that has them.
    EXPECT_GT(ZSTD_cParam_getBounds(ZSTD_c_nbWorkers).upperBound, 0);
    ScratchTree tree;
    const std::string text = bulkText(9);  // several 2 MiB compression jobs at level 1
    tree.file("run", text);
    // Scanned once, so that every run gets the same entries and only the worker count differs.
    const auto entries = pack::scanSourceTree(tree.source(), pack::LinkHandling::FollowInsideTree);
    std::vector<std::string> blobs;
    pack::ProgressLine silent;
    // 0: one per core, whatever this machine has.
    for (const unsigned workers : {1u, 2u, 8u, 0u}) {
        const fs::path out = tree.out("workers" + std::to_string(workers));
        pack::ByteWriter writer(out);
        pack::writeCompressedBlob(entries, 1, writer, silent, workers);
        // Closed before the file is read back, so that the comparison sees the finished blob.
        writer.close();
        blobs.push_back(readFile(out));
    }
    // The name run takes 8 bytes in UTF-16 with its terminator, the size field 8 and the end
    // marker 2.
    EXPECT_EQ(decodeBlob(blobs[0]).content.size(), 8 + 8 + text.size() + 2);
    for (size_t i = 1; i < blobs.size(); ++i) {
        // Compared inside EXPECT_TRUE so that a mismatch reports the index and not the contents of
        // two large blobs.
        EXPECT_TRUE(blobs[0] == blobs[i]) << i;
    }
}
