/*
 * Reads the three entry formats independently of the launcher's code, so that a walk's ending and
 * output can be compared with the result. Each public walk puts a Reader over the bytes and hands
 * walkEntries a lambda that consumes what follows a name. The lambda works on that same Reader, so
 * both advance one position and a failed read leaves its reason in reader.fault, which walkEntries
 * copies into the result.
 */
#include "targets/entry_reference.h"

#include <algorithm>
#include <string_view>

namespace {

// Counts the terminator: 1023 units and a NUL pass, 1024 units without one do not.
constexpr size_t kNameCapacity = 1024;

uint64_t littleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    // Starts at the highest byte, so the first byte ends up lowest: 02 01 followed by six zeros
    // gives 0x0102, 258.
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

/// A source of bytes that records the first fault met.
class Reader {
  public:
    Reader(const uint8_t* bytes, size_t size, EntryFault pastEnd)
        : bytes_(bytes), size_(size), pastEnd_(pastEnd) {}

    bool take(size_t count, const uint8_t** at) {
        // Compares with what is left instead of adding to position_, since a huge count would wrap
        // the sum. position_ never passes size_, so the subtraction cannot wrap.
        if (count > size_ - position_) {
            fault = pastEnd_;
            return false;
        }
        *at = bytes_ + position_;
        position_ += count;
        return true;
    }

    bool skip(uint64_t count) {
        if (count > size_ - position_) {
            fault = pastEnd_;
            return false;
        }
        // The check above ran in 64 bits, so the cast loses nothing.
        position_ += static_cast<size_t>(count);
        return true;
    }

    EntryFault fault = EntryFault::none;

  private:
    const uint8_t* bytes_;
    size_t size_;
    size_t position_ = 0;
    EntryFault pastEnd_;
};

/// A NUL-terminated text of unitSize-byte units, at most 1023 before the NUL.
bool readText(Reader& reader, size_t unitSize, std::u16string& text) {
    text.clear();
    for (size_t i = 0; i < kNameCapacity; ++i) {
        const uint8_t* unit = nullptr;
        if (!reader.take(unitSize, &unit)) {
            return false;
        }
        // Single bytes are widened one by one, not decoded as UTF-8, so lengths count bytes there.
        char16_t value = unitSize == 1 ? unit[0] : static_cast<char16_t>(unit[0] | unit[1] << 8);
        if (value == 0) {
            return true;
        }
        text += value;
    }
    // Reached only after 1024 units other than NUL; if the bytes run out sooner, take has already
    // recorded the past-end fault instead.
    reader.fault = EntryFault::nameTooLong;
    return false;
}

bool readSize(Reader& reader, uint64_t& size) {
    const uint8_t* bytes = nullptr;
    if (!reader.take(8, &bytes)) {
        return false;
    }
    size = littleEndian64(bytes);
    return true;
}

/// A name below the run directory: components between separators, none of
/// them empty, "." or "..", none holding a character of forbidden.
bool isSafeName(const std::u16string& name, char16_t separator, std::u16string_view forbidden) {
    size_t start = 0;
    for (;;) {
        // Without a further separator find gives npos, and min turns that into the end of the
        // name. "a/" leaves an empty last component and "/a" an empty first one, so both are
        // refused.
        const size_t end = std::min(name.find(separator, start), name.size());
        const std::u16string_view component(name.data() + start, end - start);
        if (component.empty() || component == u"." || component == u".." ||
            component.find_first_of(forbidden) != std::u16string_view::npos) {
            return false;
        }
        if (end == name.size()) {
            return true;
        }
        start = end + 1;
    }
}

/// The entries up to the end marker; entry reads what follows a name.
template <typename ReadEntry>
EntryReference walkEntries(Reader& reader, size_t unitSize, bool firstNameOnly,
                           ReadEntry readEntry) {
    EntryReference reference;
    std::u16string name;
    const char16_t separator = unitSize == 1 ? u'/' : u'\\';
    // Windows also takes '/' as a separator and ':' after a drive or before a stream name, so
    // neither may hide inside a component.
    const std::u16string_view forbidden = unitSize == 1 ? u"" : u"/:";
    for (;;) {
        if (!readText(reader, unitSize, name)) {
            break;
        }
        if (name.empty()) {
            return reference;
        }
        if (!isSafeName(name, separator, forbidden)) {
            reference.fault = EntryFault::unsafeName;
            return reference;
        }
        // Recorded before the rest of the entry is read, so after a fault names can hold one more
        // than entryCount.
        reference.names.push_back(name);
        if (firstNameOnly) {
            return reference;
        }
        uint64_t dataBytes = 0;
        if (!readEntry(dataBytes)) {
            break;
        }
        ++reference.entryCount;
        reference.dataBytes += dataBytes;
    }
    // Both breaks follow a failed read, and every such path has set reader.fault.
    reference.fault = reader.fault;
    return reference;
}

}  // namespace

size_t EntryReference::longestName() const {
    size_t longest = 0;
    for (const std::u16string& name : names) {
        longest = std::max(longest, name.size());
    }
    return longest;
}

bool EntryReference::holdsTargetPath(const std::u16string& runDirectory, char16_t separator,
                                     const std::u16string& path) const {
    return std::any_of(names.begin(), names.end(), [&](const std::u16string& name) {
        return runDirectory + separator + name == path;
    });
}

EntryReference referenceStoredWalk(const uint8_t* body, size_t size) {
    Reader reader(body, size, EntryFault::truncated);
    return walkEntries(reader, 1, false, [&](uint64_t& dataBytes) {
        const uint8_t* flags = nullptr;
        if (!reader.take(1, &flags)) {
            return false;
        }
        // With this bit a link target follows in place of size and data; dataBytes stays 0 and the
        // target is not checked as a name.
        if (*flags & 0x02) {
            std::u16string target;
            return readText(reader, 1, target);
        }
        return readSize(reader, dataBytes) && reader.skip(dataBytes);
    });
}

EntryReference referenceFaithfulWalk(const uint8_t* body, size_t size) {
    // A bad kind, mode or time is corruption; the walk reports it with the
    // line of a cut blob, so it counts as truncated here.
    Reader reader(body, size, EntryFault::truncated);
    auto corrupt = [&] {
        reader.fault = EntryFault::truncated;
        return false;
    };
    auto readMode = [&] {
        const uint8_t* bytes = nullptr;
        // Little-endian: FF 0F is 07777 and passes, 00 10 is one more and counts as corrupt.
        return reader.take(2, &bytes) && ((bytes[0] | bytes[1] << 8) <= 07777 || corrupt());
    };
    auto readTime = [&] {
        const uint8_t* bytes = nullptr;
        if (!reader.take(12, &bytes)) {
            return false;
        }
        uint32_t nanoseconds = 0;
        // Only the last four bytes are range-checked: FF C9 9A 3B is 999999999 and passes, 00 CA
        // 9A 3B is refused.
        for (int i = 11; i >= 8; --i) {
            nanoseconds = nanoseconds << 8 | bytes[i];
        }
        return nanoseconds < 1000000000u || corrupt();
    };
    return walkEntries(reader, 1, false, [&](uint64_t& dataBytes) {
        const uint8_t* kind = nullptr;
        if (!reader.take(1, &kind)) {
            return false;
        }
        std::u16string text;
        switch (*kind) {
            case 'f':
                return readMode() && readTime() && readSize(reader, dataBytes) &&
                       reader.skip(dataBytes);
            case 'l':
                return readTime() && readText(reader, 1, text);
            case 'd':
                return readMode() && readTime();
            case 'h':
                // The earlier file's name must be as safe as an entry's own.
                if (!readText(reader, 1, text)) {
                    return false;
                }
                // An empty text fails here too, whereas an empty entry name ends the walk.
                if (!isSafeName(text, u'/', u"")) {
                    reader.fault = EntryFault::unsafeName;
                    return false;
                }
                return true;
            default:
                return corrupt();
        }
    });
}

EntryReference referenceCompressedWalk(const std::vector<uint8_t>& decoded, bool complete,
                                       bool firstNameOnly) {
    // When the oracle stopped decoding early, running out of bytes says nothing about the stream
    // itself; an overlong or unsafe name found before that point still counts.
    Reader reader(decoded.data(), decoded.size(),
                  complete ? EntryFault::truncated : EntryFault::unknown);
    return walkEntries(reader, 2, firstNameOnly, [&](uint64_t& dataBytes) {
        return readSize(reader, dataBytes) && reader.skip(dataBytes);
    });
}
