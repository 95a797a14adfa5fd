/*
 * Builds attached data in memory as test input for the unpacking code, one class for each variant.
 * Both start with their three header bytes, and each entry call appends to the same byte vector
 * and returns the builder, so calls chain in the order the entries will be read. finish() works on
 * a copy and adds the end marker and the trailer, so the builder can go on afterwards. Nothing
 * checks the arguments, which lets a test write entries that break the format.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "attached/format.h"

/// Builds stored-variant attached data ("ZEX") entry by entry.
class StoredBlob {
  public:
    // After the terminated name come the flags, the size in 8 bytes and the content: file("a",
    // "x") adds 2 + 1 + 8 + 1 = 12 bytes.
    StoredBlob& file(std::string_view name, std::string_view data, unsigned char flags = 0) {
        text(name);
        bytes_.push_back(flags);
        number(data.size());
        raw(data);
        return *this;
    }

    // A link has no size field; its target ends at a zero byte. The flags must therefore keep the
    // link bit, or a reader would take the target for a size.
    StoredBlob& link(std::string_view name, std::string_view target,
                     unsigned char flags = ENTRY_FLAG_SYMLINK) {
        text(name);
        bytes_.push_back(flags);
        text(target);
        return *this;
    }

    StoredBlob& raw(std::string_view bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // Lowest byte first, whatever the byte order of the host: 3 becomes 03 and seven zero bytes.
    StoredBlob& number(uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
        return *this;
    }

    /// The bytes so far, with no end marker: a cut blob.
    std::vector<unsigned char> cut() const { return bytes_; }

    /// The end marker and the trailer after the entries.
    std::vector<unsigned char> finish() const {
        StoredBlob finished = *this;
        finished.bytes_.push_back(0);
        // The size is taken before number() appends, so it covers header, entries and end marker
        // but not the trailer itself: 4 for a blob without entries.
        finished.number(finished.bytes_.size());
        return finished.bytes_;
    }

  private:
    // The value must hold no zero byte of its own, since the first one ends the text.
    StoredBlob& text(std::string_view value) {
        raw(value);
        bytes_.push_back(0);
        return *this;
    }

    std::vector<unsigned char> bytes_{'Z', 'E', 'X'};
};

/// Builds faithful-variant attached data ("ZEZ") entry by entry.
class FaithfulBlob {
  public:
    // The order is kind, mode, time, size, content, with 1 + 2 + 12 + 8 = 23 bytes between the
    // terminated name and the content.
    FaithfulBlob& file(std::string_view name, std::string_view data, unsigned mode = 0644,
                       int64_t seconds = 0, uint32_t nanoseconds = 0) {
        text(name);
        bytes_.push_back(kKindRegularFile);
        modeBytes(mode);
        time(seconds, nanoseconds);
        number(data.size(), 8);
        raw(data);
        return *this;
    }

    // Unlike the other kinds with a time, a link carries no mode.
    FaithfulBlob& link(std::string_view name, std::string_view target, int64_t seconds = 0) {
        text(name);
        bytes_.push_back(kKindSymbolicLink);
        time(seconds, 0);
        text(target);
        return *this;
    }

    FaithfulBlob& directory(std::string_view name, unsigned mode, int64_t seconds = 0) {
        text(name);
        bytes_.push_back(kKindDirectory);
        modeBytes(mode);
        time(seconds, 0);
        return *this;
    }

    FaithfulBlob& hardLink(std::string_view name, std::string_view existing) {
        text(name);
        bytes_.push_back(kKindHardLink);
        text(existing);
        return *this;
    }

    FaithfulBlob& raw(std::string_view bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // Writes the low width bytes, lowest first, and drops the rest: 0644 in 2 bytes is A4 01. The
    // width must not exceed 8, as a shift by 64 bits is undefined.
    FaithfulBlob& number(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
        return *this;
    }

    std::vector<unsigned char> finish() const {
        FaithfulBlob finished = *this;
        finished.bytes_.push_back(0);
        finished.number(finished.bytes_.size(), 8);
        return finished.bytes_;
    }

  private:
    void text(std::string_view value) {
        raw(value);
        bytes_.push_back(0);
    }
    void modeBytes(unsigned mode) { number(mode, 2); }
    void time(int64_t seconds, uint32_t nanoseconds) {
        // A time before 1970 keeps its two's complement bits: -1 becomes eight FF bytes.
        number(static_cast<uint64_t>(seconds), 8);
        number(nanoseconds, 4);
    }

    std::vector<unsigned char> bytes_{'Z', 'E', 'Z'};
};
