/*
 * Reads compressed attached data back through the stream and checks that intact blobs give their
 * exact bytes and broken ones end the process. A test builds a blob in memory, the fixture opens
 * the stream on it, and reads pull out bytes in chosen sizes. The stream has no handle, so a test
 * that opens several closes each one before the next. Failing reads run as death tests, in a child
 * process.
 */
#include "attached/compressed_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressed_blobs.h"
#include "stream_output.h"

namespace {

class CompressedStreamTest : public ::testing::Test {
  protected:
    void open(Bytes data) {
        data_ = std::move(data);
        openCompressedStream(data_.data(), data_.size());
        opened_ = true;
    }

    Bytes read(size_t count) {
        Bytes bytes(count);
        readExact(bytes.data(), count);
        return bytes;
    }

    /// Reads count bytes in pieces of the given size, as one result.
    Bytes readInPieces(size_t count, size_t pieceSize) {
        Bytes bytes(count);
        // The last piece is the remainder: 100 bytes in pieces of 32 come as 32, 32, 32 and 4. A
        // pieceSize of 0 would loop forever.
        for (size_t done = 0; done < count; done += pieceSize) {
            readExact(bytes.data() + done, std::min(pieceSize, count - done));
        }
        return bytes;
    }

    void TearDown() override {
        if (opened_) {
            closeCompressedStream();
        }
    }

    // Keeps the blob in place while the stream is open on it. open() replaces it, so an earlier
    // stream has to be closed by then.
    Bytes data_;
    // Tests that close the stream themselves clear this, or TearDown would close it a second time.
    bool opened_ = false;
};

TEST(CompressedBlobs, EntryStreamHelperWritesTheWorkedExample) {
    EXPECT_EQ(entryStream({{u"run", bytesOf("abc")}, {u"d\\x", {}}}), kWorkedEntryStream);
    // The hand-written blob has window descriptor 0x00; the default 0x38 would differ in that
    // byte.
    EXPECT_EQ(workedExampleBlob(), attachedData(rawBlockFrame(kWorkedEntryStream, 0x00)));
}

TEST_F(CompressedStreamTest, WorkedExampleYieldsItsEntryStreamInTheWalksReadSizes) {
    open(workedExampleBlob());
    Bytes stream;
    // Three name units and their zero unit, the 8-byte size, 3 bytes of content; then d\x likewise
    // without content, and the end marker: 37 bytes.
    for (size_t size : std::vector<size_t>{2, 2, 2, 2, 8, 3, 2, 2, 2, 2, 8, 2}) {
        append(stream, read(size));
    }
    EXPECT_EQ(stream, kWorkedEntryStream);
}

TEST_F(CompressedStreamTest, ReadsSpanningTheOutputBufferEndAreContiguous) {
    Bytes content = noiseBytes(3 * kStreamOutputSize + 1234);
    Bytes frame = compressedFrame(content, 3, true);
    // The sizes next to the buffer's own make its end fall at a different place in each piece; the
    // last size takes everything in one read.
    for (size_t pieceSize : {size_t{1000}, size_t{32768}, kStreamOutputSize - 1,
                             kStreamOutputSize + 1, content.size()}) {
        SCOPED_TRACE(pieceSize);
        open(attachedData(frame));
        EXPECT_EQ(readInPieces(content.size(), pieceSize), content);
        closeCompressedStream();
        opened_ = false;
    }
}

TEST_F(CompressedStreamTest, StepThatConsumesInputAndProducesNothingIsFollowedByAnother) {
    // An empty frame ahead of the content: the first step takes it in whole
    // and produces nothing, within the same read.
    Bytes frames = rawBlockFrame({});
    append(frames, rawBlockFrame(kWorkedEntryStream));
    open(attachedData(frames));
    EXPECT_EQ(read(kWorkedEntryStream.size()), kWorkedEntryStream);
}

TEST_F(CompressedStreamTest, StepAfterAFullBufferIsTakenWithAllInputConsumed) {
    // A frame cut just before its checksum: libzstd consumes the last block
    // while the buffer is full, and hands out that block's output only in a
    // step taken after the input has been used up.
    Bytes content = noiseBytes(3 * kStreamOutputSize);
    Bytes frame = compressedFrame(content, 1, true);
    frame.resize(frame.size() - 4);
    // Without filler and trailer, which would leave input after the cut.
    open(attachedData(frame, false));
    EXPECT_EQ(readInPieces(content.size(), 32768), content);
}

// The descriptor's upper five bits are 17, for a window of 2^(10+17); the lower three, 0 here, add
// eighths of that.
TEST_F(CompressedStreamTest, WindowOfExactly2To27IsAccepted) {
    open(attachedData(rawBlockFrame(kWorkedEntryStream, 0x88)));
    EXPECT_EQ(read(kWorkedEntryStream.size()), kWorkedEntryStream);
}

struct FailingStream {
    const char* label;
    Bytes data;
    size_t readSize;
    size_t deliveredFirst;  // bytes that the stream delivers before it fails
};

Bytes cutAfter(const Bytes& frame, size_t size) {
    return attachedData(Bytes(frame.begin(), frame.begin() + static_cast<long>(size)), false);
}

// The checksum is the frame's last 4 bytes, so the content itself stays intact.
Bytes corruptLastByte(Bytes frame) {
    frame.back() ^= 0x01;
    return frame;
}

std::vector<FailingStream> failingStreams() {
    // 46 bytes: 6 of frame header, 3 of block header, 37 of content. Cut after 30, it keeps 21
    // bytes of content.
    Bytes worked = rawBlockFrame(kWorkedEntryStream);
    Bytes checked = compressedFrame(noiseBytes(200000), 3, true);
    Bytes fullBufferFrame = rawBlockFrame(noiseBytes(kStreamOutputSize));
    return {
        {"window 2^27 + 2^24", attachedData(rawBlockFrame(kWorkedEntryStream, 0x89)), 1, 0},
        {"window 2^28", attachedData(rawBlockFrame(kWorkedEntryStream, 0x90)), 1, 0},
        {"cut in the magic number", cutAfter(worked, 2), 37, 0},
        {"cut after the frame header", cutAfter(worked, 6), 37, 0},
        {"cut in the block header", cutAfter(worked, 7), 37, 0},
        {"cut in the block content", cutAfter(worked, 30), 37, 0},
        {"read past the entry stream", workedExampleBlob(), 1, 37},
        {"read past a frame that filled the buffer exactly", attachedData(fullBufferFrame, false),
         1, kStreamOutputSize},
        {"checksum mismatch", attachedData(corruptLastByte(checked)), 200000, 0},
        {"not a zstd frame", attachedData(bytesOf("not a frame at all")), 2, 0},
        {"nothing after the header", attachedData({}, false), 2, 0},
    };
}

TEST_F(CompressedStreamTest, UndeliverableBytesEndTheRunWithTheDecodeError) {
    for (const FailingStream& failing : failingStreams()) {
        SCOPED_TRACE(failing.label);
        open(failing.data);
        read(failing.deliveredFirst);
        // EXPECT_EXIT matches the child's stderr only, hence the wrapper.
        EXPECT_EXIT(withStdoutOnStderr([&] { read(failing.readSize); }),
                    ::testing::ExitedWithCode(2), kDecodeError);
        // The read failed in the child; here the stream is still open.
        closeCompressedStream();
        opened_ = false;
    }
}

TEST_F(CompressedStreamTest, IntactChecksumIsAccepted) {
    Bytes content = noiseBytes(200000);
    // Same content and settings as the checksum mismatch case, so there the flipped bit alone
    // makes the difference.
    open(attachedData(compressedFrame(content, 3, true)));
    EXPECT_EQ(read(content.size()), content);
}

}  // namespace
