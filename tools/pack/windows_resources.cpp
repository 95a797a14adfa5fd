/*
 * Builds the bytes of a resource section in memory. buildResourceSection encodes the icon group
 * and the version information into buffers of their own, then lists them with the icon images and
 * the manifest in type order. writeSection turns that list into a directory tree, data entries and
 * data. Directories point forward to parts not yet written, so layOut fixes every offset first and
 * the writing must follow the same order, sizes and padding. The list only borrows its bytes, so
 * their owners must outlive the call to writeSection.
 */
#include "windows_resources.h"

#include <charconv>
#include <limits>
#include <optional>
#include <span>

#include "pack_error.h"

namespace pack {

namespace {

// The type numbers rise in the order in which buildResourceSection appends its resources; a new
// type has to be appended at its numeric place.
constexpr uint16_t kIconType = 3;
constexpr uint16_t kGroupIconType = 14;
constexpr uint16_t kVersionType = 16;
constexpr uint16_t kManifestType = 24;
constexpr uint16_t kOnlyId = 1;
constexpr uint16_t kLanguage = 0x0409;  // English (United States)
constexpr uint16_t kUnicodeCodePage = 1200;

constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr size_t kDataAlignment = 8;
// Set in an entry's target when it leads to another directory, clear when it leads to a data
// entry.
constexpr uint32_t kSubdirectoryFlag = 0x80000000;

constexpr size_t kLargestVersionBlock = std::numeric_limits<uint16_t>::max();
constexpr size_t kVersionAlignment = 4;

// Rounds up to a multiple of alignment, which must not be zero: with alignment 8, 13 becomes 16
// and 16 stays 16.
size_t alignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

/// Little-endian output, whatever the host's byte order.
class ByteWriter {
  public:
    void u8(uint8_t value) { bytes_.push_back(value); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value & 0xFF));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value & 0xFFFF));
        u16(static_cast<uint16_t>(value >> 16));
    }
    void bytes(std::span<const unsigned char> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    /// UTF-16 units and the terminating NUL.
    void text(std::u16string_view units) {
        for (const char16_t unit : units) {
            u16(unit);
        }
        u16(0);
    }
    // Pads with zeros, counted from the start of this buffer. A nested block therefore stays
    // aligned only if its parent also places it on an aligned offset.
    void alignTo(size_t alignment) { bytes_.resize(alignUp(bytes_.size(), alignment), 0); }
    // Overwrites two bytes that are already written; it does not grow the buffer, so offset + 1
    // must be below size().
    void patchU16(size_t offset, uint16_t value) {
        bytes_[offset] = static_cast<unsigned char>(value & 0xFF);
        bytes_[offset + 1] = static_cast<unsigned char>(value >> 8);
    }
    size_t size() const { return bytes_.size(); }
    std::vector<unsigned char> take() { return std::move(bytes_); }

  private:
    std::vector<unsigned char> bytes_;
};

// Widens each char unchanged, which is right for ASCII only; here it gets just the fixed block
// keys.
std::u16string ascii16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// ---- The version resource: nested blocks, each a header, a UTF-16 key, a
// value and children, every part starting on a 32-bit boundary.

enum class ValueType : uint16_t { Binary = 0, Text = 1 };

struct BlockValue {
    ValueType type = ValueType::Text;
    std::vector<unsigned char> bytes;
    size_t length = 0;  ///< wValueLength: UTF-16 units for text, bytes for binary data
};

BlockValue textValue(std::u16string_view text) {
    ByteWriter out;
    out.text(text);
    // The length counts UTF-16 units with the NUL: "2.1" gives 8 bytes and length 4.
    return {ValueType::Text, out.take(), text.size() + 1};
}

BlockValue binaryValue(std::vector<unsigned char> bytes) {
    // Taken before the move below empties the vector.
    const size_t length = bytes.size();
    return {ValueType::Binary, std::move(bytes), length};
}

/// One block; `what` names it when it outgrows the 16-bit wLength.
std::vector<unsigned char> versionBlock(const std::string& what, std::string_view key,
                                        const BlockValue& value,
                                        const std::vector<std::vector<unsigned char>>& children) {
    // For the key "Translation" with a 4-byte value, the header takes 6 bytes and the key with its
    // NUL 24; padding brings 30 to 32, and the value ends the block at 36. So wLength becomes 36
    // and wValueLength 4.
    ByteWriter out;
    out.u16(0);  // wLength and wValueLength, known at the end
    out.u16(0);
    out.u16(static_cast<uint16_t>(value.type));
    out.text(ascii16(key));
    out.alignTo(kVersionAlignment);
    out.bytes(value.bytes);
    for (const auto& child : children) {
        // Padding goes before a child, not after it, so a block's own wLength leaves out the
        // padding that follows it while the parent's wLength includes it.
        out.alignTo(kVersionAlignment);
        out.bytes(child);
    }
    // The value is part of the block, so this bounds wValueLength as well.
    if (out.size() > kLargestVersionBlock) {
        throw PackError(what + " is too long for the version resource (" +
                        std::to_string(out.size()) + " bytes, at most " +
                        std::to_string(kLargestVersionBlock) + ")");
    }
    // Fills the two words left as zero at the start. The check above keeps the casts from cutting
    // anything off.
    out.patchU16(0, static_cast<uint16_t>(out.size()));
    out.patchU16(2, static_cast<uint16_t>(value.length));
    return out.take();
}

std::vector<unsigned char> fixedFileInfo(const std::array<uint16_t, 4>& numbers) {
    // Widening before the shift matters: a uint16_t would be promoted to a signed int, and a large
    // upper half would overflow it.
    auto pair = [](uint16_t upper, uint16_t lower) { return (uint32_t{upper} << 16) | lower; };
    const uint32_t high = pair(numbers[0], numbers[1]);
    const uint32_t low = pair(numbers[2], numbers[3]);
    ByteWriter out;
    out.u32(0xFEEF04BD);  // signature
    out.u32(0x00010000);  // structure version 1.0
    out.u32(high);        // file version
    out.u32(low);
    out.u32(high);  // product version
    out.u32(low);
    out.u32(0x3F);     // flags mask
    out.u32(0);        // flags
    out.u32(0x40004);  // Windows NT, 32-bit API
    out.u32(1);        // application
    out.u32(0);        // subtype
    out.u32(0);        // date, high and low: left out for reproducible output
    out.u32(0);
    return out.take();
}

std::vector<unsigned char> stringBlock(std::string_view key, std::u16string_view text) {
    // A NUL would end the text early for every reader.
    if (text.find(u'\0') != std::u16string_view::npos) {
        throw PackError(std::string(key) + " holds a NUL character");
    }
    // The key doubles as the name in the error message. The enclosing blocks have the same 16-bit
    // limit, so five strings that each fit can still be too long together.
    return versionBlock(std::string(key), key, textValue(text), {});
}

std::vector<unsigned char> versionInformation(const VersionIdentity& version) {
    // Blocks are built from the inside out, because a parent copies the finished bytes of its
    // children. versionText goes in twice and so counts twice towards the size limit.
    const std::vector<std::vector<unsigned char>> strings = {
        stringBlock("CompanyName", version.companyName),
        stringBlock("FileDescription", version.fileDescription),
        stringBlock("FileVersion", version.versionText),
        stringBlock("ProductName", version.productName),
        stringBlock("ProductVersion", version.versionText),
    };
    // A default value has no bytes and length 0, for blocks that only hold children.
    const BlockValue none;
    // The key is the language and the code page in hexadecimal: 0409, then 04B0, which is 1200. It
    // must change together with kLanguage and kUnicodeCodePage, since readers use the translation
    // pair below to find this table.
    const auto table = versionBlock("the string table", "040904B0", none, strings);
    const auto stringFileInfo =
        versionBlock("the string file info", "StringFileInfo", none, {table});

    ByteWriter translation;
    translation.u16(kLanguage);
    translation.u16(kUnicodeCodePage);
    const auto var =
        versionBlock("the translation", "Translation", binaryValue(translation.take()), {});
    const auto varFileInfo = versionBlock("the var file info", "VarFileInfo", none, {var});

    return versionBlock("the version information", "VS_VERSION_INFO",
                        binaryValue(fixedFileInfo(version.versionNumbers)),
                        {stringFileInfo, varFileInfo});
}

// ---- The icon group: the .ico directory with resource ids in place of offsets.

std::vector<unsigned char> iconGroup(const std::vector<IconImage>& icons) {
    ByteWriter out;
    out.u16(0);
    out.u16(1);  // icons, not cursors
    // buildResourceSection has already refused more than 65535 images, so the count fits.
    out.u16(static_cast<uint16_t>(icons.size()));
    for (size_t index = 0; index < icons.size(); ++index) {
        const IconImage& icon = icons[index];
        out.u8(icon.width);
        out.u8(icon.height);
        out.u8(icon.colorCount);
        out.u8(0);
        out.u16(icon.planes);
        out.u16(icon.bitCount);
        out.u32(static_cast<uint32_t>(icon.bytes.size()));  // the section's size check bounds it
        // Must be the id under which buildResourceSection lists the same image: index 0 is id 1.
        out.u16(static_cast<uint16_t>(index + 1));
    }
    return out.take();
}

// ---- The resource directory: type -> id -> language -> data entry.

struct Resource {
    uint16_t type = 0;
    uint16_t id = 0;
    // Borrowed, not copied; the owner must keep the bytes alive and unmoved until the section is
    // written.
    std::span<const unsigned char> data;
};

/// A run of resources of one type in the list sorted by type.
struct TypeRun {
    uint16_t type = 0;
    size_t first = 0;
    size_t count = 0;
};

// Only neighbours are joined, hence the need for sorted input: a type found in two separate places
// would get two entries in the root directory. Three icons, a group, a version and a manifest give
// runs starting at 0, 3, 4 and 5 with counts 3, 1, 1 and 1.
std::vector<TypeRun> typeRuns(const std::vector<Resource>& resources) {
    std::vector<TypeRun> runs;
    for (size_t index = 0; index < resources.size(); ++index) {
        if (runs.empty() || runs.back().type != resources[index].type) {
            runs.push_back({resources[index].type, index, 0});
        }
        ++runs.back().count;
    }
    return runs;
}

size_t directorySize(size_t entries) {
    return kDirectoryHeaderSize + entries * kDirectoryEntrySize;
}

// The fields must add up to kDirectoryHeaderSize, on which layOut relies for its offsets.
void writeDirectoryHeader(ByteWriter& out, size_t idEntries) {
    out.u32(0);  // characteristics
    out.u32(0);  // time stamp: left out for reproducible output
    out.u16(0);  // major and minor version
    out.u16(0);
    out.u16(0);  // named entries: every entry here has a number
    out.u16(static_cast<uint16_t>(idEntries));
}

// A 16-bit id leaves the top bit of the field clear, which marks the entry as numbered, not named.
// The target counts from the start of the section and is not an RVA.
void writeDirectoryEntry(ByteWriter& out, uint16_t id, uint32_t target) {
    out.u32(id);
    out.u32(target);
}

/// Where each part of the section starts: the directories first, then the
/// data entries, then the data.
struct SectionLayout {
    std::vector<size_t> typeDirectories;      ///< one per type run
    std::vector<size_t> languageDirectories;  ///< one per resource
    std::vector<size_t> dataEntries;
    std::vector<size_t> data;
    size_t size = 0;
};

// With just a version and a manifest, the root takes 32 bytes, the type directories start at 32
// and 56, the language directories at 80 and 104, the data entries at 128 and 144, and the first
// data at 160.
SectionLayout layOut(const std::vector<Resource>& resources, const std::vector<TypeRun>& runs) {
    SectionLayout layout;
    size_t next = directorySize(runs.size());
    for (const TypeRun& run : runs) {
        layout.typeDirectories.push_back(next);
        next += directorySize(run.count);
    }
    for (size_t index = 0; index < resources.size(); ++index) {
        layout.languageDirectories.push_back(next);
        next += directorySize(1);
    }
    for (size_t index = 0; index < resources.size(); ++index) {
        layout.dataEntries.push_back(next);
        next += kDataEntrySize;
    }
    for (const Resource& resource : resources) {
        // writeSection repeats this rounding with alignTo; the two must agree or the data entries
        // would point beside their data.
        next = alignUp(next, kDataAlignment);
        layout.data.push_back(next);
        next += resource.data.size();
    }
    layout.size = next;
    return layout;
}

/// Resources sorted by type, then by id, as the directory requires.
std::vector<unsigned char> writeSection(uint32_t sectionRva,
                                        const std::vector<Resource>& resources) {
    const std::vector<TypeRun> runs = typeRuns(resources);
    const SectionLayout layout = layOut(resources, runs);
    // Subtracting in 64 bits avoids a sum that could wrap. Once this passes, the casts of offsets,
    // sizes and RVAs below lose nothing.
    if (layout.size > std::numeric_limits<uint32_t>::max() - uint64_t{sectionRva}) {
        throw PackError("the resource section of " + std::to_string(layout.size) +
                        " bytes does not fit below 4 GiB of the image");
    }
    // Directories come before the data, so their offsets are far below the flag bit.
    auto directoryAt = [](size_t offset) {
        return kSubdirectoryFlag | static_cast<uint32_t>(offset);
    };

    // From here on the parts must come out exactly in the order of layOut, since the offsets are
    // already fixed.
    ByteWriter out;
    writeDirectoryHeader(out, runs.size());
    for (size_t run = 0; run < runs.size(); ++run) {
        writeDirectoryEntry(out, runs[run].type, directoryAt(layout.typeDirectories[run]));
    }
    for (const TypeRun& run : runs) {
        writeDirectoryHeader(out, run.count);
        for (size_t index = run.first; index < run.first + run.count; ++index) {
            writeDirectoryEntry(out, resources[index].id,
                                directoryAt(layout.languageDirectories[index]));
        }
    }
    for (size_t index = 0; index < resources.size(); ++index) {
        writeDirectoryHeader(out, 1);
        // No flag here: the target is a data entry, where the tree ends.
        writeDirectoryEntry(out, kLanguage, static_cast<uint32_t>(layout.dataEntries[index]));
    }
    for (size_t index = 0; index < resources.size(); ++index) {
        // The one place that holds an address in the image instead of an offset in the section:
        // with sectionRva 0x5000, data at offset 160 gets 0x50A0.
        out.u32(sectionRva + static_cast<uint32_t>(layout.data[index]));
        out.u32(static_cast<uint32_t>(resources[index].data.size()));
        out.u32(0);  // code page
        out.u32(0);  // reserved
    }
    for (const Resource& resource : resources) {
        out.alignTo(kDataAlignment);
        out.bytes(resource.data);
    }
    return out.take();
}

// from_chars takes no sign or blank for an unsigned type and reports 65536 as out of range;
// comparing stop with end refuses trailing characters, as in "1a". Leading zeros pass.
std::optional<uint16_t> versionNumber(std::string_view digits) {
    uint16_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::array<uint16_t, 4> parseVersionNumbers(std::string_view text) {
    std::array<uint16_t, 4> numbers{};
    size_t count = 0;
    size_t start = 0;
    while (true) {
        // After a final dot, start equals the text's length: find returns npos and the part is
        // empty, so "1." is refused, as is an empty text.
        const size_t dot = text.find('.', start);
        const auto number =
            versionNumber(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        // The count is tested before the store below, so a fifth number throws instead of writing
        // past the array.
        if (count == numbers.size() || !number) {
            throw PackError(
                "--version takes one to four numbers from 0 to 65535 separated by dots, not \"" +
                std::string(text) + "\"");
        }
        numbers[count++] = *number;
        // The last part is stored by now; numbers not given stay 0.
        if (dot == std::string_view::npos) {
            return numbers;
        }
        start = dot + 1;
    }
}

std::vector<unsigned char> buildResourceSection(uint32_t sectionRva, std::string_view manifest,
                                                const std::vector<IconImage>& icons,
                                                const VersionIdentity& version) {
    // Image ids run from 1 to the number of images and the group stores that number in 16 bits, so
    // 65535 is the most that both can hold.
    if (icons.size() > std::numeric_limits<uint16_t>::max()) {
        throw PackError("too many icon images: " + std::to_string(icons.size()) + ", at most " +
                        std::to_string(std::numeric_limits<uint16_t>::max()));
    }
    // Kept in named variables because the resource list points into them until writeSection
    // returns.
    const std::vector<unsigned char> group = iconGroup(icons);
    const std::vector<unsigned char> versionInfo = versionInformation(version);
    const std::span<const unsigned char> manifestBytes(
        reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size());

    std::vector<Resource> resources;  // in type order, then id order
    for (size_t index = 0; index < icons.size(); ++index) {
        resources.push_back({kIconType, static_cast<uint16_t>(index + 1), icons[index].bytes});
    }
    if (!icons.empty()) {
        resources.push_back({kGroupIconType, kOnlyId, group});
    }
    // Added without a condition, so the list is never empty.
    resources.push_back({kVersionType, kOnlyId, versionInfo});
    if (!manifest.empty()) {
        resources.push_back({kManifestType, kOnlyId, manifestBytes});
    }
    return writeSection(sectionRva, resources);
}

}  // namespace pack
