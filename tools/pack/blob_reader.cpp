/*
 * Reads attached data back and checks its structure, handing each entry to a callback while file
 * contents are skipped or decoded and dropped. readBlob checks header and trailer first, then
 * sends the body to the stored or the compressed reader; both go through RegionReader, which keeps
 * every read inside its bounds. All region readers of one call share a single file position, so
 * one must be finished before the next is made. A fault found late throws after the callback has
 * already seen the earlier entries. listed and listLine turn entries into lines of text.
 */
#include "blob_reader.h"

#include <zstd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "attached/format.h"
#include "little_endian.h"
#include "pack_error.h"
#include "unicode_names.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

// Zero bytes between the zstd frame and the trailer, in the compressed variant alone.
constexpr size_t kFillerSize = 4;
// 2^27 bytes is 128 MiB; a window of exactly this size still passes.
constexpr uint64_t kLargestWindow = uint64_t{1} << 27;

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

/// Bytes of the file between position and limit; reading past the limit is
/// a fault of the blob.
class RegionReader {
  public:
    // Making a reader moves the shared file position, so an earlier reader on the same file must
    // not read on afterwards. The file and the path are borrowed and must outlive the reader.
    RegionReader(std::FILE* file, const fs::path& path, uint64_t start, uint64_t limit)
        : file_(file), path_(path), position_(start), limit_(limit) {
        seek(start);
    }

    uint64_t position() const { return position_; }
    uint64_t remaining() const { return limit_ - position_; }

    void read(void* destination, size_t count, const char* what) {
        // Comparing with what remains, instead of adding count to the position, cannot overflow.
        if (count > remaining()) {
            throw PackError(path_.string() + ": attached data ends inside " + what);
        }
        if (std::fread(destination, 1, count, file_) != count) {
            throw PackError("cannot read '" + path_.string() + "': " + errnoText(errno));
        }
        position_ += count;
    }

    // The count often comes straight from the blob and may be any 64-bit value. The comparison
    // rejects a huge one before the addition below could wrap.
    void skip(uint64_t count, const char* what) {
        if (count > remaining()) {
            throw PackError(path_.string() + ": attached data ends inside " + what);
        }
        // Contents are sought past, not read, so listing a large stored package costs little.
        seek(position_ + count);
    }

    /// Reads up to count bytes, fewer at the limit.
    size_t readSome(unsigned char* destination, size_t count) {
        // The cast happens only when remaining() is no larger than count, so it loses nothing. At
        // the limit the result is 0.
        const size_t wanted = count < remaining() ? count : static_cast<size_t>(remaining());
        read(destination, wanted, "the frame");
        return wanted;
    }

  private:
    void seek(uint64_t position) {
        if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
            throw PackError("cannot read '" + path_.string() + "': " + errnoText(errno));
        }
        // Set after the seek has succeeded, so that position_ keeps matching the file.
        position_ = position;
    }

    std::FILE* file_;
    const fs::path& path_;
    uint64_t position_;
    uint64_t limit_;
};

/// The decoded entry stream of one zstd frame, read front to back.
class FrameReader {
  public:
    // Checking the header also loads the first input. Nothing of it is consumed, so decoding later
    // starts from the same bytes.
    FrameReader(RegionReader& region, const fs::path& path)
        : region_(region), path_(path), context_(ZSTD_createDCtx(), ZSTD_freeDCtx) {
        if (!context_) {
            throw PackError("cannot create a zstd decompression context");
        }
        input_.resize(ZSTD_DStreamInSize());
        output_.resize(ZSTD_DStreamOutSize());
        checkFrameHeader();
    }

    // Copies decoded bytes across as many output blocks as it takes; a null destination drops
    // them, which is how skip moves forward.
    void read(void* destination, size_t count) {
        auto* out = static_cast<unsigned char*>(destination);
        while (count > 0) {
            if (outputPosition_ == outputSize_) {
                // A step may take input and yield no output, so the loop tests again instead of
                // assuming that there are bytes.
                step();
                continue;
            }
            const size_t piece = std::min(count, outputSize_ - outputPosition_);
            if (out != nullptr) {
                std::copy_n(output_.data() + outputPosition_, piece, out);
                out += piece;
            }
            outputPosition_ += piece;
            count -= piece;
        }
    }

    // A compressed stream cannot be sought, so the skipped bytes are still decoded, in pieces no
    // larger than the output buffer. This also keeps a 64-bit count within size_t.
    void skip(uint64_t count) {
        while (count > 0) {
            const size_t piece =
                count < output_.size() ? static_cast<size_t>(count) : output_.size();
            read(nullptr, piece);
            count -= piece;
        }
    }

    /// After the end marker: the frame must end here, with nothing decoded
    /// after it, and fill the region up to the filler.
    void expectEnd() {
        // The decoder may still have the frame's last bytes to take in after the final entry byte
        // came out. Stepping goes on until the frame is complete or further output shows up.
        while (!frameComplete_) {
            if (outputPosition_ != outputSize_) {
                break;
            }
            step();
        }
        if (outputPosition_ != outputSize_) {
            throw PackError(path_.string() + ": the entry stream goes on after its end marker");
        }
        // Leftover bytes can sit in two places: already loaded into the input buffer, or not yet
        // read from the region. Both must be empty.
        if (inputBuffer_.pos != inputBuffer_.size || region_.remaining() != 0) {
            throw PackError(path_.string() +
                            ": bytes follow the zstd frame before the filler (only one frame "
                            "is allowed)");
        }
    }

  private:
    void checkFrameHeader() {
        refill();
        ZSTD_frameHeader header{};
        const size_t result = ZSTD_getFrameHeader(&header, input_.data(), inputBuffer_.size);
        // A result above 0 means that the header needs more bytes. The first refill is far larger
        // than any frame header, so this happens only if the region itself is too short. Skippable
        // frames are refused by their type.
        if (ZSTD_isError(result) || result != 0 || header.frameType != ZSTD_frame) {
            throw PackError(path_.string() + ": the body is not a zstd frame");
        }
        // The context is never given a dictionary, so such a frame could not be decoded.
        if (header.dictID != 0) {
            throw PackError(path_.string() + ": the zstd frame needs a dictionary");
        }
        if (header.windowSize > kLargestWindow) {
            throw PackError(path_.string() + ": the zstd frame's window of " +
                            std::to_string(header.windowSize) + " bytes is larger than 2^27");
        }
    }

    // Replaces the whole input buffer, so it may be called only when everything in it has been
    // consumed.
    void refill() {
        const size_t got = region_.readSome(input_.data(), input_.size());
        inputBuffer_ = {input_.data(), got, 0};
    }

    // Decodes one block into output_ from its start. Callers step only when the previous output is
    // used up, otherwise the unread rest would be lost.
    void step() {
        if (frameComplete_) {
            throw PackError(path_.string() + ": the entry stream ends before its end marker");
        }
        // With no input left the decoder is still called, as it may hold output that did not fit
        // before.
        if (inputBuffer_.pos == inputBuffer_.size && region_.remaining() > 0) {
            refill();
        }
        const size_t consumedBefore = inputBuffer_.pos;
        ZSTD_outBuffer output{output_.data(), output_.size(), 0};
        const size_t result = ZSTD_decompressStream(context_.get(), &output, &inputBuffer_);
        if (ZSTD_isError(result)) {
            throw PackError(path_.string() +
                            ": cannot decode the zstd frame: " + ZSTD_getErrorName(result));
        }
        // zstd returns 0 only once the frame is decoded and flushed in full; other values that are
        // not errors mean there is more to do.
        frameComplete_ = result == 0;
        outputSize_ = output.pos;
        outputPosition_ = 0;
        // A step that takes nothing, yields nothing and has nothing left to take can never get
        // further. Without this test the loop in read would spin forever on a truncated frame.
        const bool inputLeft = inputBuffer_.pos != inputBuffer_.size || region_.remaining() > 0;
        if (!frameComplete_ && output.pos == 0 && inputBuffer_.pos == consumedBefore &&
            !inputLeft) {
            throw PackError(path_.string() + ": the zstd frame is cut short");
        }
    }

    RegionReader& region_;
    const fs::path& path_;
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context_;
    std::vector<unsigned char> input_;
    std::vector<unsigned char> output_;
    ZSTD_inBuffer inputBuffer_{nullptr, 0, 0};
    size_t outputSize_ = 0;
    size_t outputPosition_ = 0;
    bool frameComplete_ = false;
};

// Eight little-endian bytes. Besides entry sizes, the trailer and the seconds of a time are read
// through it.
uint64_t readSize(RegionReader& region) {
    std::array<unsigned char, 8> bytes{};
    region.read(bytes.data(), bytes.size(), "a size");
    return fromLittleEndian64(bytes);
}

/// A NUL-terminated byte string of 1 to 1023 bytes, or "" for the end marker.
std::string readStoredText(RegionReader& region, const fs::path& path, const char* what) {
    std::string text;
    while (true) {
        char byte = 0;
        region.read(&byte, 1, what);
        if (byte == 0) {
            return text;
        }
        // Tested before appending, so 1023 bytes followed by NUL pass and a 1024th byte fails. The
        // offset reported is where the text starts: from 100, 1024 bytes are read up to 1124, and
        // 1124 - 1023 - 1 is 100. It counts from the start of the file, not of the region.
        if (text.size() == kEntryNameCapacity - 1) {
            throw PackError(path.string() + ": " + what + " longer than " +
                            std::to_string(kEntryNameCapacity - 1) + " bytes at offset " +
                            std::to_string(region.position() - text.size() - 1));
        }
        text.push_back(byte);
    }
}

// Takes at most 4 bytes; those not read stay zero, so one function serves both 2-byte modes and
// 4-byte nanoseconds. The bytes A4 01 give 0x01A4, which is mode 0644.
uint32_t readLittleEndian(RegionReader& region, size_t count, const char* what) {
    std::array<unsigned char, 4> bytes{};
    region.read(bytes.data(), count, what);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

/// What the faithful variant's kind byte says follows it.
void readFaithfulEntry(RegionReader& region, const fs::path& path, BlobEntry& entry) {
    region.read(&entry.kind, 1, "a kind byte");
    // Mode and time are checked as they are read, so a value out of range stops the reading before
    // the callback gets the entry.
    const auto readMode = [&] {
        entry.mode = readLittleEndian(region, 2, "a mode");
        if (entry.mode > kModeBits) {
            throw PackError(path.string() + ": '" + entry.name + "' has mode bits above 07777");
        }
    };
    const auto readTime = [&] {
        // The cast brings back negative seconds, for times before 1970.
        entry.modifiedSeconds = static_cast<int64_t>(readSize(region));
        entry.modifiedNanoseconds = readLittleEndian(region, 4, "a time");
        if (entry.modifiedNanoseconds >= 1'000'000'000) {
            throw PackError(path.string() + ": '" + entry.name +
                            "' has a time with 1000000000 or more nanoseconds");
        }
    };
    // Each case reads its fields in the order in which they lie in the blob, so the order of the
    // calls is part of the format.
    switch (entry.kind) {
        case kKindRegularFile:
            readMode();
            readTime();
            entry.size = readSize(region);
            region.skip(entry.size, "the data of an entry");
            return;
        // A symbolic link has a time but no mode.
        case kKindSymbolicLink:
            readTime();
            entry.linkTarget = readStoredText(region, path, "a link target");
            if (entry.linkTarget.empty()) {
                throw PackError(path.string() + ": link '" + entry.name + "' has an empty target");
            }
            return;
        case kKindDirectory:
            readMode();
            readTime();
            return;
        // A hard link has neither mode nor time, just the name of the entry whose file it shares.
        case kKindHardLink:
            entry.linkTarget = readStoredText(region, path, "a hard link's entry");
            if (entry.linkTarget.empty()) {
                throw PackError(path.string() + ": hard link '" + entry.name + "' names no entry");
            }
            return;
        default:
            throw PackError(path.string() + ": '" + entry.name + "' has the unknown kind byte " +
                            std::to_string(entry.kind));
    }
}

// Sets flags and leaves kind alone; listLine tells the two stored layouts apart by a kind of 0. A
// link is followed by its target and has no size field.
void readStoredEntry(RegionReader& region, const fs::path& path, BlobEntry& entry) {
    region.read(&entry.flags, 1, "a flags byte");
    if ((entry.flags & ENTRY_FLAG_SYMLINK) != 0) {
        entry.linkTarget = readStoredText(region, path, "a link target");
        if (entry.linkTarget.empty()) {
            throw PackError(path.string() + ": link '" + entry.name + "' has an empty target");
        }
    } else {
        entry.size = readSize(region);
        region.skip(entry.size, "the data of an entry");
    }
}

void readStoredBody(RegionReader& region, const fs::path& path, bool faithful,
                    const std::function<void(const BlobEntry&)>& onEntry) {
    bool anyEntry = false;
    while (true) {
        BlobEntry entry;
        entry.name = readStoredText(region, path, "a name");
        // An empty name, a lone NUL, is the end marker.
        if (entry.name.empty()) {
            break;
        }
        if (faithful) {
            readFaithfulEntry(region, path, entry);
        } else {
            readStoredEntry(region, path, entry);
        }
        anyEntry = true;
        // Called once the entry is read in full and its data has been found to fit in the region.
        onEntry(entry);
    }
    if (!anyEntry) {
        throw PackError(path.string() + ": the attached data holds no entry");
    }
    // The trailer must follow the end marker directly, so bytes hidden between them are refused.
    if (region.remaining() != 0) {
        throw PackError(path.string() + ": " + std::to_string(region.remaining()) +
                        " bytes between the end marker and the trailer");
    }
}

// Names in the compressed variant are UTF-16, low byte first, and end with a zero unit; the bytes
// AC 20 make U+20AC. The limit counts code units, so the UTF-8 text returned can be longer than
// 1023 bytes.
std::string readWideName(FrameReader& frame, const fs::path& path) {
    std::u16string name;
    while (true) {
        std::array<unsigned char, 2> unit{};
        frame.read(unit.data(), unit.size());
        const auto value = static_cast<char16_t>(unit[0] | (unit[1] << 8));
        if (value == 0) {
            break;
        }
        if (name.size() == kEntryNameCapacity - 1) {
            throw PackError(path.string() + ": a name longer than " +
                            std::to_string(kEntryNameCapacity - 1) + " code units");
        }
        name.push_back(value);
    }
    const auto text = utf16ToUtf8(name);
    if (!text) {
        throw PackError(path.string() + ": a name is not valid UTF-16");
    }
    return *text;
}

// Entries here are a name, a size and the data, with no flags or kind byte between them.
void readCompressedBody(RegionReader& region, const fs::path& path,
                        const std::function<void(const BlobEntry&)>& onEntry) {
    FrameReader frame(region, path);
    bool anyEntry = false;
    while (true) {
        BlobEntry entry;
        entry.name = readWideName(frame, path);
        if (entry.name.empty()) {
            break;
        }
        std::array<unsigned char, 8> size{};
        frame.read(size.data(), size.size());
        entry.size = fromLittleEndian64(size);
        // Decoding the data is needed to reach the next name, so damage that zstd notices inside a
        // file's contents surfaces here too.
        frame.skip(entry.size);
        anyEntry = true;
        onEntry(entry);
    }
    if (!anyEntry) {
        throw PackError(path.string() + ": the attached data holds no entry");
    }
    // The end marker closes the entry stream, but not yet the frame, whose end is checked
    // separately.
    frame.expectEnd();
}

}  // namespace

BlobVariant readBlob(const fs::path& path, const std::function<void(const BlobEntry&)>& onEntry) {
    std::error_code error;
    const uint64_t total = fs::file_size(path, error);
    if (error) {
        throw PackError("cannot read '" + path.string() + "': " + error.message());
    }
    return readBlob(path, {0, total}, onEntry);
}

// Reads a blob that lies inside a larger file. The offset shifts where reading starts, while the
// trailer still counts from the blob's own first byte.
BlobVariant readBlob(const fs::path& path, const FileRegion& region,
                     const std::function<void(const BlobEntry&)>& onEntry) {
    FileHandle file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        throw PackError("cannot read '" + path.string() + "': " + errnoText(errno));
    }
    // Keeps the subtractions of the trailer and header sizes below from wrapping round.
    if (region.length < kHeaderSize + kTrailerSize) {
        throw PackError(path.string() + ": too short to be attached data");
    }
    // Offsets below count from the blob's first byte, the region's start.
    const uint64_t base = region.offset;
    const auto reader = [&](uint64_t start, uint64_t limit) {
        return RegionReader(file.get(), path, base + start, base + limit);
    };
    RegionReader whole = reader(0, region.length);
    std::array<unsigned char, kHeaderSize> header{};
    whole.read(header.data(), header.size(), "the header");
    const bool faithful = header[2] == kFaithfulVariant;
    // Faithful counts as stored here: its body is also read directly, without a frame or a filler.
    const bool stored = header[2] == kStoredVariant || faithful;
    if (header[0] != kAttachedMagic0 || header[1] != kAttachedMagic1 ||
        (!stored && header[2] != kCompressedVariant)) {
        throw PackError(path.string() +
                        ": not attached data (no \"ZEX\", \"ZEY\" or \"ZEZ\" header)");
    }
    const uint64_t bodyEnd = region.length - kTrailerSize;
    whole.skip(bodyEnd - kHeaderSize, "the body");
    const uint64_t trailer = readSize(whole);
    // The trailer must equal the number of bytes before it, so a region cut short or with bytes
    // added at its end is refused before any entry is reported.
    if (trailer != bodyEnd) {
        throw PackError(path.string() + ": the trailer counts " + std::to_string(trailer) +
                        " bytes, but " + std::to_string(bodyEnd) + " precede it");
    }
    if (stored) {
        RegionReader body = reader(kHeaderSize, bodyEnd);
        readStoredBody(body, path, faithful, onEntry);
        return faithful ? BlobVariant::Faithful : BlobVariant::Stored;
    }
    // Leaves room for the filler, so frameEnd cannot fall before the header's end. An empty frame
    // gets through here and is refused by the frame header check.
    if (bodyEnd < kHeaderSize + kFillerSize) {
        throw PackError(path.string() + ": too short to hold a frame and the filler");
    }
    const uint64_t frameEnd = bodyEnd - kFillerSize;
    RegionReader filler = reader(frameEnd, bodyEnd);
    std::array<unsigned char, kFillerSize> fillerBytes{};
    filler.read(fillerBytes.data(), fillerBytes.size(), "the filler");
    if (fillerBytes != std::array<unsigned char, kFillerSize>{}) {
        throw PackError(path.string() + ": the 4-byte filler before the trailer is not zero");
    }
    // Made after the filler has been read, because its constructor moves the shared file position
    // back to the start of the frame.
    RegionReader frame = reader(kHeaderSize, frameEnd);
    readCompressedBody(frame, path, onEntry);
    return BlobVariant::Compressed;
}

// Escapes control characters, so that a name with a line break or a tab cannot split a line or a
// column of the listing. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
std::string listed(std::string_view text, bool backslashIsSeparator) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            // Where a backslash is an ordinary character it is doubled, so that a real backslash
            // followed by n differs from an escaped line break. As a separator it stays single.
            shown += backslashIsSeparator ? "\\" : "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Two hex digits, high half first: 0x1B becomes \x1b.
            shown += "\\x";
            shown += kHexDigits[byte >> 4];
            shown += kHexDigits[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

// Builds three columns parted by tabs: attributes, then size or target, then name. An executable
// of 6 bytes called app in the plain stored variant has "x-", "6" and "app".
std::string listLine(const BlobEntry& entry, bool compressed) {
    const auto show = [&](const std::string& text) { return listed(text, compressed); };
    std::string line;
    if (entry.kind == 0) {
        const bool link = (entry.flags & ENTRY_FLAG_SYMLINK) != 0;
        // A link never shows x, even if its flags have the executable bit set.
        line += (entry.flags & ENTRY_FLAG_EXECUTABLE) != 0 && !link ? 'x' : '-';
        line += link ? 'l' : '-';
        line += '\t';
        line += link ? "-> " + show(entry.linkTarget) : std::to_string(entry.size);
    } else {
        line += static_cast<char>(entry.kind);
        if (entry.kind == kKindRegularFile || entry.kind == kKindDirectory) {
            // readFaithfulEntry has refused modes above 07777, so four octal digits and the NUL
            // fit.
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", entry.mode);
            line += mode;
        }
        line += '\t';
        switch (entry.kind) {
            case kKindSymbolicLink:
                line += "-> " + show(entry.linkTarget);
                break;
            case kKindHardLink:
                // The different arrow tells a hard link's entry from a symbolic link's target.
                line += "=> " + show(entry.linkTarget);
                break;
            case kKindDirectory:
                line += '-';
                break;
            default:
                line += std::to_string(entry.size);
        }
    }
    line += '\t';
    line += show(entry.name);
    return line;
}

}  // namespace pack
