/*
 * Feeds attached data to the packer's list command and checks what it prints, or how it refuses.
 * Bodies are spelled out as literal bytes, wrapped by rawFrame and compressedBlob for the
 * compressed variant and closed by withTrailer; listBytes then writes them to a scratch file and
 * runs the packer on it. Only the corrupt checksum starts from a blob that the packer wrote, since
 * the frames made by hand carry no checksum.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pack_test_support.h"

using namespace packtest;
using namespace std::string_literals;

namespace {

// The trailer is the length of everything before it, as 8 bytes with the lowest first. The 32
// bytes of kStoredBody give 0x20 and seven zeros.
std::string withTrailer(const std::string& body) {
    std::string blob = body;
    uint64_t count = body.size();
    for (int i = 0; i < 8; ++i, count >>= 8) {
        blob.push_back(static_cast<char>(count & 0xFF));
    }
    return blob;
}

// Each entry is a name ended by a zero byte and a kind byte: 1 is followed by an 8-byte size and
// the data, 2 by a link target. An empty name ends the list. The literals are split so that a hex
// escape cannot swallow the characters after it.
const std::string kStoredBody = "ZEX"s + "run\0"s + "\x01"s + "\x03\0\0\0\0\0\0\0"s + "abc"s +
                                "d/x\0"s + "\x02"s + "../run\0"s + "\0"s;

// The compressed variant's entries have UTF-16 names and no kind byte. The parts take 8 + 8 + 3
// bytes for run, 8 + 8 for the empty file and 2 for the end marker, 37 in all.
const std::string kEntryStream = "r\0u\0n\0\0\0"s + "\x03\0\0\0\0\0\0\0"s + "abc"s +
                                 "d\0\\\0x\0\0\0"s + "\0\0\0\0\0\0\0\0"s + "\0\0"s;

/// A zstd frame holding content in one raw block, the smallest frame to
/// write by hand; windowDescriptor 0 is a 1 KiB window.
std::string rawFrame(const std::string& content, unsigned char windowDescriptor = 0) {
    // A block header is 3 bytes, lowest first, with the size above three flag bits. For 37 bytes
    // of content it is 37 * 8 + 1 = 297, or 0x129, written as 29 01 00.
    const uint32_t blockHeader = static_cast<uint32_t>(content.size() << 3) | 1u;  // last, raw
    return "\x28\xB5\x2F\xFD\x00"s + static_cast<char>(windowDescriptor) +
           static_cast<char>(blockHeader & 0xFF) + static_cast<char>((blockHeader >> 8) & 0xFF) +
           static_cast<char>(blockHeader >> 16) + content;
}

// The trailer counts the header, the frames and the filler. A case can pass two frames, or a
// filler that is not zero, and still have a trailer that agrees, so that only the intended fault
// is left to find.
std::string compressedBlob(const std::string& frames, const std::string& filler = "\0\0\0\0"s) {
    return withTrailer("ZEY"s + frames + filler);
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the packer opens the file. Each call replaces the blob of the one before.
PackerRun listBytes(const ScratchTree& tree, const std::string& bytes) {
    std::ofstream(tree.out("blob"), std::ios::binary) << bytes;
    return runPacker({"list", tree.out("blob")}, tree.root());
}

// One kind of damage: the label names it in a failure message, and expected is a fragment that the
// packer's error text must contain.
struct BadBlob {
    const char* label;
    std::string bytes;
    const char* expected;
};

}  // namespace

TEST(BlobListing, ReadsTheTwoEntryExampleOfBothVariants) {
    ScratchTree tree;
    const PackerRun stored = listBytes(tree, withTrailer(kStoredBody));
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.out, "x-\t3\trun\n-l\t-> ../run\td/x\n");

    const std::string handWritten = compressedBlob(rawFrame(kEntryStream));
    // 3 header bytes, a frame of 9 + 37, 4 of filler and 8 of trailer. A wrong sum points to a
    // slip in the literals rather than in the packer.
    ASSERT_EQ(handWritten.size(), 61u);
    const PackerRun compressed = listBytes(tree, handWritten);
    EXPECT_EQ(compressed.status, 0) << compressed.err;
    EXPECT_EQ(compressed.out, "--\t3\trun\n--\t0\td\\x\n");
}

TEST(BlobListing, RefusesBrokenAttachedData) {
    ScratchTree tree;
    tree.file("run", "abc");
    ASSERT_EQ(runPacker({"blob", "--variant", "compressed", "--entry", "run", tree.source(),
                         tree.out("packed")},
                        tree.root())
                  .status,
              0);
    std::string badChecksum = readFile(tree.out("packed"));
    badChecksum[badChecksum.size() - 13] ^= 0x01;  // last checksum byte, before the filler

    std::string longName = kStoredBody;
    // Swaps the name run for one of 1024 bytes, the first length past the limit of 1023.
    longName.replace(3, 3, std::string(1024, 'n'));
    std::string badTrailer = withTrailer(kStoredBody);
    // Index 32 is the lowest trailer byte, right after the 32-byte body, so the count becomes one
    // too many.
    badTrailer[32] = 33;

    // Several cases sit just past a limit: mode 0x1000 is 07777 plus one, and 00 ca 9a 3b is
    // exactly 1000000000. Window descriptor 18 << 3 means 2^(10 + 18), twice the allowed window.
    // Cutting kEntryStream to 35 bytes removes just its end marker.
    const std::vector<BadBlob> cases = {
        {"too short", "ZEX", "too short"},
        {"bad header", withTrailer("ZEW\0"s), "not attached data"},
        {"unknown kind", withTrailer("ZEZ"s + "a\0"s + "x"s + "\0"s), "unknown kind byte 120"},
        {"mode above 07777",
         withTrailer("ZEZ"s + "d\0"s + "d\0\x10"s + std::string(12, '\0') + "\0"s),
         "mode bits above 07777"},
        {"a billion nanoseconds",
         withTrailer("ZEZ"s + "d\0"s + "d\xed\x01"s + std::string(8, '\0') + "\x00\xca\x9a\x3b"s +
                     "\0"s),
         "1000000000 or more nanoseconds"},
        {"hard link to nothing", withTrailer("ZEZ"s + "h\0"s + "h"s + "\0"s + "\0"s),
         "names no entry"},
        {"wrong trailer", badTrailer, "trailer counts 33"},
        {"no entry", withTrailer("ZEX\0"s), "no entry"},
        {"missing end marker", withTrailer(kStoredBody.substr(0, kStoredBody.size() - 1)),
         "ends inside a name"},
        {"size past the end", withTrailer("ZEX"s + "run\0"s + "\x01"s + "\x64\0\0\0\0\0\0\0abc\0"s),
         "ends inside the data"},
        {"bytes after the end marker", withTrailer(kStoredBody + "\0"s),
         "between the end marker and the trailer"},
        {"name of 1024 bytes", withTrailer(longName), "longer than 1023"},
        {"empty link target", withTrailer("ZEX"s + "l\0"s + "\x02"s + "\0"s + "\0"s),
         "empty target"},
        {"filler not zero", compressedBlob(rawFrame(kEntryStream), "\0\0\1\0"s), "filler"},
        {"frame cut short", compressedBlob(rawFrame(kEntryStream).substr(0, 30)), "cut short"},
        {"window over 2^27", compressedBlob(rawFrame(kEntryStream, 18 << 3)), "larger than 2^27"},
        {"stream goes on after the end marker", compressedBlob(rawFrame(kEntryStream + "x\0"s)),
         "after its end marker"},
        {"no end marker", compressedBlob(rawFrame(kEntryStream.substr(0, 35))),
         "before its end marker"},
        {"a second frame", compressedBlob(rawFrame(kEntryStream) + rawFrame("")), "only one frame"},
        {"not a frame", compressedBlob("\x00\x01\x02\x03\x04\x05\x06\x07"s), "not a zstd frame"},
        {"corrupt checksum", badChecksum, "checksum"},
    };
    for (const BadBlob& bad : cases) {
        const PackerRun run = listBytes(tree, bad.bytes);
        EXPECT_EQ(run.status, 2) << bad.label;
        // Nothing may be listed before the fault is found: the case without an end marker holds
        // two complete entries, and still neither is printed.
        EXPECT_EQ(run.out, "") << bad.label;
        EXPECT_TRUE(run.err.starts_with("onefile-pack: ")) << bad.label << ": " << run.err;
        EXPECT_NE(run.err.find(bad.expected), std::string::npos) << bad.label << ": " << run.err;
    }
}
