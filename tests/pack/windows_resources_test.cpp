/*
 * Builds resource sections, icon files and version texts from samples and reads them back with
 * small readers of its own, so that the writer is not checked by its own code. SectionReader walks
 * a built section into a map from type and id to bytes; parseBlock then turns the version resource
 * into a tree of blocks that the tests compare with their input. For icons the tests write a good
 * .ico file, spoil one thing in it and look for the fault in the error text. The readers report
 * through gtest expectations or throw, so they belong inside a running test.
 */
#include "windows_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

#include "icon_file.h"
#include "pack_error.h"
#include "pack_test_support.h"

using namespace packtest;
using pack::IconImage;
using pack::PackError;
using pack::VersionIdentity;

namespace {

using Bytes = std::vector<unsigned char>;

// Predefined Windows resource types; they are the ids at the first level of the section's tree.
constexpr uint32_t kIconType = 3;
constexpr uint32_t kGroupIconType = 14;
constexpr uint32_t kVersionType = 16;
constexpr uint32_t kManifestType = 24;

// ---- Little-endian access; reading past the end throws, which fails the test.

uint16_t u16At(const Bytes& bytes, size_t offset) {
    // The low byte comes first: 0x09, 0x04 gives 0x0409.
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t u32At(const Bytes& bytes, size_t offset) {
    // The upper half is widened before the shift, because a uint16_t would be promoted to a signed
    // int, which a value from 0x8000 up would overflow.
    return u16At(bytes, offset) | (uint32_t{u16At(bytes, offset + 2)} << 16);
}

void put16(Bytes& bytes, size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<unsigned char>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<unsigned char>(value >> 8);
}

void put32(Bytes& bytes, size_t offset, uint32_t value) {
    put16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
    put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

size_t align4(size_t value) {
    // Rounds up to the next multiple of four and leaves multiples alone: 5 becomes 8, 8 stays 8.
    return (value + 3) & ~size_t{3};
}

// ---- A reader of the section as the loader walks it: root -> type -> id ->
// language -> data entry, every offset and RVA checked against the section.

using ResourceKey = std::pair<uint32_t, uint32_t>;  // type, id

// Walks the whole section on construction; afterwards the lookups need only the collected map. A
// failed ASSERT ends just the call it is in, so after a failure the map may be incomplete.
class SectionReader {
  public:
    SectionReader(const Bytes& section, uint32_t sectionRva)
        : section_(section), sectionRva_(sectionRva) {
        walk(0, 0, {});
    }

    const std::map<ResourceKey, Bytes>& resources() const { return resources_; }

    // Throws for a missing resource, which ends the test with the type and id in the message. The
    // reference is good only as long as the reader lives.
    const Bytes& at(uint32_t type, uint32_t id) const {
        const auto found = resources_.find({type, id});
        if (found == resources_.end()) {
            throw std::runtime_error("no resource " + std::to_string(type) + "/" +
                                     std::to_string(id));
        }
        return found->second;
    }

  private:
    // Visits one directory and recurses: level 0 lists types, level 1 ids, level 2 languages. The
    // key gains its type at level 0 and its id at level 1, so it is complete when a data entry is
    // reached. The return type must stay void for the ASSERT macros to compile.
    void walk(size_t directory, int level, ResourceKey key) {
        EXPECT_EQ(directory % 4, 0u);
        // A directory header has 16 bytes, with the count of named entries at 12 and of id entries
        // at 14; the 8-byte entries follow it directly.
        EXPECT_EQ(u16At(section_, directory + 12), 0) << "named entries";
        const size_t count = u16At(section_, directory + 14);
        uint32_t previousId = 0;
        for (size_t index = 0; index < count; ++index) {
            const size_t entry = directory + 16 + index * 8;
            const uint32_t id = u32At(section_, entry);
            const uint32_t target = u32At(section_, entry + 4);
            EXPECT_LT(id, 0x10000u) << "an id, not a name";
            // The first entry has nothing to be compared with. The comparison is strict, so a
            // repeated id fails as well as a wrong order.
            if (index > 0) {
                EXPECT_GT(id, previousId) << "ids ascending at level " << level;
            }
            previousId = id;
            // The top bit tells a subdirectory from a data entry; the other 31 bits are an offset
            // from the start of the section, not an RVA.
            const bool isDirectory = (target & 0x80000000u) != 0;
            if (level == 0) {
                ASSERT_TRUE(isDirectory);
                walk(target & 0x7FFFFFFFu, 1, {id, 0});
            } else if (level == 1) {
                ASSERT_TRUE(isDirectory);
                walk(target & 0x7FFFFFFFu, 2, {key.first, id});
            } else {
                ASSERT_FALSE(isDirectory);
                EXPECT_EQ(id, 0x0409u) << "language";
                readData(target, key);
            }
        }
    }

    // Copies out the bytes a data entry describes. Unlike the directory offsets, the address in it
    // is an RVA, so the section's own RVA has to be subtracted.
    void readData(size_t dataEntry, ResourceKey key) {
        EXPECT_EQ(dataEntry % 4, 0u);
        const uint32_t rva = u32At(section_, dataEntry);
        const uint32_t size = u32At(section_, dataEntry + 4);
        // Must come before the subtraction, which would otherwise wrap round to a huge offset.
        ASSERT_GE(rva, sectionRva_);
        // Held in 64 bits so that adding the size cannot wrap and slip under the section's end.
        const uint64_t offset = rva - sectionRva_;
        ASSERT_LE(offset + size, section_.size()) << "data beyond the section";
        EXPECT_EQ(offset % 4, 0u);
        const auto first = section_.begin() + static_cast<std::ptrdiff_t>(offset);
        // The key leaves the language out, so a second language for the same type and id makes
        // emplace return false and fails the test.
        EXPECT_TRUE(resources_.emplace(key, Bytes(first, first + size)).second);
    }

    // Only a reference: the section must outlive the construction of the reader.
    const Bytes& section_;
    uint32_t sectionRva_;
    std::map<ResourceKey, Bytes> resources_;
};

// ---- A reader of version blocks: length, value length, type, key, value,
// children, each part on a 32-bit boundary.

struct VersionBlock {
    std::u16string key;
    // Counts UTF-16 units when type is 1 and bytes when it is 0, as parseBlock applies it.
    uint16_t valueLength = 0;
    uint16_t type = 0;
    Bytes value;
    std::vector<VersionBlock> children;

    // The reference points into this block's own children, so the root must be kept in a variable
    // while a child is in use.
    const VersionBlock& child(std::u16string_view wanted) const {
        for (const auto& each : children) {
            if (each.key == wanted) {
                return each;
            }
        }
        throw std::runtime_error("no version block with the wanted key");
    }

    // Keeps the stored order, so a comparison also checks the order of the children.
    std::vector<std::u16string> childKeys() const {
        std::vector<std::u16string> keys;
        for (const auto& each : children) {
            keys.push_back(each.key);
        }
        return keys;
    }

    /// A text value without its NUL.
    std::u16string text() const {
        std::u16string units;
        for (size_t at = 0; at + 1 < value.size(); at += 2) {
            units.push_back(static_cast<char16_t>(u16At(value, at)));
        }
        // The stored length includes the terminator. Just one NUL is removed, so a second one
        // would stay in the text and spoil the comparison; an empty text is a lone NUL and comes
        // back empty.
        EXPECT_EQ(units.back(), u'\0');
        units.pop_back();
        return units;
    }
};

// Parses the block at offset and, by recursion, its children. The limit is the end of the parent,
// so no child can reach out of it. Offsets count from the start of the resource, and alignment is
// measured from there.
VersionBlock parseBlock(const Bytes& bytes, size_t offset, size_t limit) {
    VersionBlock block;
    const size_t end = offset + u16At(bytes, offset);
    if (end > limit) {
        throw std::out_of_range("a version block reaches past its parent");
    }
    block.valueLength = u16At(bytes, offset + 2);
    block.type = u16At(bytes, offset + 4);
    size_t at = offset + 6;
    for (; at < end && u16At(bytes, at) != 0; at += 2) {
        block.key.push_back(static_cast<char16_t>(u16At(bytes, at)));
    }
    // Steps over the key's NUL, then to the boundary. For VS_VERSION_INFO the 15 units end at 6 +
    // 30 = 36, the NUL at 38, and the value starts at 40.
    at = align4(at + 2);
    const size_t valueSize = block.type == 1 ? block.valueLength * size_t{2} : block.valueLength;
    if (at + valueSize > end) {
        throw std::out_of_range("a version value reaches past its block");
    }
    block.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + valueSize));
    // A child's length leaves out the padding after it, so each step is rounded up to find the
    // next sibling. A child of length zero cannot stall the loop: its value would start past its
    // end, and parseBlock throws.
    for (at = align4(at + valueSize); at < end; at = align4(at + u16At(bytes, at))) {
        block.children.push_back(parseBlock(bytes, at, end));
    }
    return block;
}

// ---- Sample input

constexpr uint32_t kSectionRva = 0x7000;
const std::string kManifest = "<?xml version=\"1.0\"?>\n<assembly/>\n";

// Odd sizes, so every image after the first needs alignment.
const std::vector<IconImage> kIcons = {
    {16, 16, 0, 1, 32, {1, 2, 3, 4, 5}},
    {0, 0, 0, 1, 32, Bytes(301, 0xAB)},  // 256 by 256
    {32, 32, 16, 1, 4, {7}},
};

VersionIdentity sampleVersion() {
    // Non-ASCII, a surrogate pair, and texts of both parities.
    return {u"Example Company \u2713",
            u"Product \U0001F600",
            u"Launches the product",
            u"2.1",
            {2, 1, 65535, 7}};
}

// The RVA can be chosen because the data entries depend on it; a reader must be given the same
// one.
Bytes sampleSection(uint32_t rva = kSectionRva) {
    return pack::buildResourceSection(rva, kManifest, kIcons, sampleVersion());
}

}  // namespace

TEST(WindowsResources, SectionHoldsTheFourTypesAndTheManifest) {
    const Bytes section = sampleSection();
    const SectionReader reader(section, kSectionRva);
    std::vector<ResourceKey> keys;
    for (const auto& [key, data] : reader.resources()) {
        keys.push_back(key);
    }
    // The map iterates by type and then by id, so the list has to be in that order.
    const std::vector<ResourceKey> expected = {{kIconType, 1},    {kIconType, 2},
                                               {kIconType, 3},    {kGroupIconType, 1},
                                               {kVersionType, 1}, {kManifestType, 1}};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(reader.at(kManifestType, 1), Bytes(kManifest.begin(), kManifest.end()));
}

TEST(WindowsResources, SectionWithoutIconOrManifestHoldsTheVersionOnly) {
    // An empty manifest and an empty icon list must leave out their types altogether, not produce
    // empty resources.
    const Bytes section = pack::buildResourceSection(kSectionRva, "", {}, sampleVersion());
    const SectionReader reader(section, kSectionRva);
    ASSERT_EQ(reader.resources().size(), 1u);
    EXPECT_EQ(reader.resources().begin()->first, ResourceKey(kVersionType, 1));
}

TEST(WindowsResources, IconImagesAndTheirGroupDirectory) {
    const Bytes section = sampleSection();
    const SectionReader reader(section, kSectionRva);
    const Bytes& group = reader.at(kGroupIconType, 1);
    // A 6-byte header and 14 bytes per image, here 6 + 42 = 48. It is an ASSERT because the plain
    // indexing below has no bounds check.
    ASSERT_EQ(group.size(), 6 + 14 * kIcons.size());
    EXPECT_EQ(u16At(group, 0), 0);
    EXPECT_EQ(u16At(group, 2), 1) << "icons, not cursors";
    EXPECT_EQ(u16At(group, 4), kIcons.size());
    for (size_t index = 0; index < kIcons.size(); ++index) {
        SCOPED_TRACE("image " + std::to_string(index + 1));
        const IconImage& icon = kIcons[index];
        const size_t entry = 6 + 14 * index;
        // A size of 256 does not fit the byte and is stored as 0, so the raw bytes are compared.
        EXPECT_EQ(group[entry], icon.width);
        EXPECT_EQ(group[entry + 1], icon.height);
        EXPECT_EQ(group[entry + 2], icon.colorCount);
        EXPECT_EQ(group[entry + 3], 0);
        EXPECT_EQ(u16At(group, entry + 4), icon.planes);
        EXPECT_EQ(u16At(group, entry + 6), icon.bitCount);
        EXPECT_EQ(u32At(group, entry + 8), icon.bytes.size());
        // An .ico file has a 4-byte file offset in this place; the resource has a 2-byte icon id,
        // hence 14 bytes and not 16. Following the id proves that the group leads to the right
        // image.
        const uint16_t iconId = u16At(group, entry + 12);
        EXPECT_EQ(iconId, index + 1);
        EXPECT_EQ(reader.at(kIconType, iconId), icon.bytes);
    }
}

TEST(WindowsResources, VersionResourceCarriesNumbersStringsAndTranslation) {
    const std::vector<std::pair<const char*, VersionIdentity>> identities = {
        {"sample", sampleVersion()},
        {"an empty text and short ones", {u"", u"P", u"Do", u"1", {1, 0, 0, 0}}},
    };
    for (const auto& [label, version] : identities) {
        SCOPED_TRACE(label);
        const Bytes section = pack::buildResourceSection(kSectionRva, kManifest, kIcons, version);
        // Copied, not bound to a reference, because the reader is a temporary that is gone after
        // this statement.
        const Bytes data = SectionReader(section, kSectionRva).at(kVersionType, 1);
        const VersionBlock root = parseBlock(data, 0, data.size());

        EXPECT_EQ(root.key, u"VS_VERSION_INFO");
        EXPECT_EQ(root.type, 0);
        // 52 bytes are the 13 fields of four bytes compared below.
        ASSERT_EQ(root.valueLength, 52);
        const auto& numbers = version.versionNumbers;
        // Two numbers share a word, the earlier one in the upper half: 2, 1, 65535, 7 gives
        // 0x00020001 and 0xFFFF0007.
        const uint32_t high = (uint32_t{numbers[0]} << 16) | numbers[1];
        const uint32_t low = (uint32_t{numbers[2]} << 16) | numbers[3];
        // The pair high and low comes twice, since the file version and the product version are
        // the same numbers.
        const std::vector<uint32_t> fixedInfo = {0xFEEF04BD, 0x10000, high, low, high, low, 0x3F,
                                                 0,          0x40004, 1,    0,   0,    0};
        for (size_t field = 0; field < fixedInfo.size(); ++field) {
            EXPECT_EQ(u32At(root.value, field * 4), fixedInfo[field]) << "field " << field;
        }
        EXPECT_EQ(root.childKeys(),
                  (std::vector<std::u16string>{u"StringFileInfo", u"VarFileInfo"}));

        const VersionBlock& table = root.child(u"StringFileInfo").child(u"040904B0");
        const std::vector<std::pair<std::u16string, std::u16string>> strings = {
            {u"CompanyName", version.companyName},    {u"FileDescription", version.fileDescription},
            {u"FileVersion", version.versionText},    {u"ProductName", version.productName},
            {u"ProductVersion", version.versionText},
        };
        // Together with the lookup of each key, the count rules out additional strings.
        ASSERT_EQ(table.children.size(), strings.size());
        for (const auto& [key, text] : strings) {
            const VersionBlock& string = table.child(key);
            EXPECT_EQ(string.type, 1);
            // The sample product name has 8 units and a surrogate pair, so its length is 11: units
            // count, not characters or bytes.
            EXPECT_EQ(string.valueLength, text.size() + 1) << "UTF-16 units with the NUL";
            EXPECT_EQ(string.text(), text);
        }

        const VersionBlock& translation = root.child(u"VarFileInfo").child(u"Translation");
        EXPECT_EQ(translation.type, 0);
        // The same language and code page as in the key 040904B0, as two little-endian words:
        // 0x0409 and 0x04B0.
        EXPECT_EQ(translation.value, (Bytes{0x09, 0x04, 0xB0, 0x04}));
    }
}

TEST(WindowsResources, VersionTextsBeyondSixteenBitLengthsAreNamed) {
    struct TooLong {
        const char* label;
        std::function<void(VersionIdentity&)> change;
        const char* named;
    };
    // Lengths are 16-bit byte counts, at most 65535. One text of 40000 units takes 80000 bytes.
    // Texts of 7000 units take 14000 each and fit singly, but the version text is stored twice, so
    // the table needs over 70000. The text with a NUL gets an explicit length, as the literal
    // would otherwise end at it.
    const std::vector<TooLong> cases = {
        {"one long text", [](auto& v) { v.companyName.assign(40000, u'c'); }, "CompanyName"},
        {"long texts together",
         [](auto& v) {
             v.companyName.assign(7000, u'c');
             v.productName.assign(7000, u'p');
             v.fileDescription.assign(7000, u'd');
             v.versionText.assign(7000, u'1');
         },
         "string table"},
        {"a NUL inside", [](auto& v) { v.fileDescription = std::u16string(u"a\0b", 3); },
         "FileDescription"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        VersionIdentity version = sampleVersion();
        each.change(version);
        try {
            pack::buildResourceSection(kSectionRva, kManifest, kIcons, version);
            // Reached only if the call returned normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const PackError& error) {
            EXPECT_NE(std::string(error.what()).find(each.named), std::string::npos)
                << error.what();
        }
    }
}

TEST(WindowsResources, SectionMustEndBelowFourGiB) {
    // Leaves 0x10000 bytes below 4 GiB. The sample section fits; the big manifest alone fills that
    // space, so the directories push the section's end past it.
    const uint32_t highRva = 0xFFFF0000;
    const Bytes section = sampleSection(highRva);
    EXPECT_EQ(SectionReader(section, highRva).at(kManifestType, 1).size(), kManifest.size());
    const std::string bigManifest(0x10000, 'm');
    EXPECT_THROW(pack::buildResourceSection(highRva, bigManifest, kIcons, sampleVersion()),
                 PackError);
}

// ---- .ico files

namespace {

/// A well-formed .ico file holding the images one after the other.
Bytes iconFile(const std::vector<IconImage>& images) {
    // Zero-filled, so the reserved fields need no writing. The directory gets its full size first,
    // and the images are appended behind it.
    Bytes file(6 + 16 * images.size());
    put16(file, 2, 1);
    put16(file, 4, static_cast<uint16_t>(images.size()));
    for (size_t index = 0; index < images.size(); ++index) {
        const IconImage& image = images[index];
        const size_t entry = 6 + 16 * index;
        file[entry] = image.width;
        file[entry + 1] = image.height;
        file[entry + 2] = image.colorCount;
        put16(file, entry + 4, image.planes);
        put16(file, entry + 6, image.bitCount);
        put32(file, entry + 8, static_cast<uint32_t>(image.bytes.size()));
        // The current size is where this image will start, so it must be read before the insert.
        // For the three sample icons the offsets are 54, 59 and 360, without padding.
        put32(file, entry + 12, static_cast<uint32_t>(file.size()));
        file.insert(file.end(), image.bytes.begin(), image.bytes.end());
    }
    return file;
}

void expectSameImages(const std::vector<IconImage>& found, const std::vector<IconImage>& wanted) {
    // Stops here on a different count, as the loop indexes both vectors.
    ASSERT_EQ(found.size(), wanted.size());
    for (size_t index = 0; index < found.size(); ++index) {
        SCOPED_TRACE("image " + std::to_string(index + 1));
        EXPECT_EQ(found[index].width, wanted[index].width);
        EXPECT_EQ(found[index].height, wanted[index].height);
        EXPECT_EQ(found[index].colorCount, wanted[index].colorCount);
        EXPECT_EQ(found[index].planes, wanted[index].planes);
        EXPECT_EQ(found[index].bitCount, wanted[index].bitCount);
        EXPECT_EQ(found[index].bytes, wanted[index].bytes);
    }
}

}  // namespace

TEST(IconFile, ParsesEveryImageAsStored) {
    expectSameImages(pack::parseIconFile(iconFile(kIcons), "app.ico"), kIcons);
}

TEST(IconFile, BadFilesAreRefusedNamingTheFileAndTheFault) {
    struct BadIcon {
        const char* label;
        std::function<void(Bytes&)> spoil;  // of a two-image file
        const char* fault;
    };
    const size_t second = 6 + 16;  // the second directory entry
    // The good file has a directory of 38 bytes and images at 38 and 43, and is 44 bytes long. One
    // more byte for image 2 therefore ends at 45, just outside.
    const std::vector<BadIcon> cases = {
        {"shorter than the header", [](Bytes& f) { f.resize(5); }, "too short"},
        {"cursor type", [](Bytes& f) { put16(f, 2, 2); }, "type is 2"},
        {"reserved word set", [](Bytes& f) { put16(f, 0, 1); }, "zero word"},
        {"no image", [](Bytes& f) { put16(f, 4, 0); }, "no image"},
        {"directory cut short", [](Bytes& f) { f.resize(6 + 16 + 10); }, "cut short"},
        {"image past the end", [&](Bytes& f) { put32(f, second + 8, u32At(f, second + 8) + 1); },
         "image 2 lies outside the file"},
        {"offset plus size wraps in 32 bits",
         [&](Bytes& f) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would seem to lie inside the
             // file; the sum has to be checked without wrapping.
             put32(f, second + 12, 0xFFFFFFF0);
             put32(f, second + 8, 0x20);
         },
         "image 2 lies outside the file"},
        {"empty image", [&](Bytes& f) { put32(f, second + 8, 0); }, "image 2 is empty"},
        {"image inside the directory", [&](Bytes& f) { put32(f, second + 12, 6); },
         "image 2 overlaps the icon directory"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        // Built anew for each case, so that one case's damage does not reach the next.
        Bytes file = iconFile({kIcons[0], kIcons[2]});
        each.spoil(file);
        try {
            pack::parseIconFile(file, "app.ico");
            ADD_FAILURE() << "no error";
        } catch (const PackError& error) {
            const std::string message = error.what();
            // Position 0 means that the message must begin with this text, not merely contain it.
            EXPECT_EQ(message.find("'app.ico' is not an icon file: "), 0u) << message;
            EXPECT_NE(message.find(each.fault), std::string::npos) << message;
        }
    }
}

TEST(IconFile, ReadsAFileAndNamesItWhenUnreadable) {
    ScratchTree tree;
    const fs::path path = tree.root() / "app.ico";
    const Bytes bytes = iconFile(kIcons);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    expectSameImages(pack::readIconFile(path), kIcons);

    for (const fs::path& unreadable : {tree.root() / "missing.ico", tree.source()}) {
        try {
            pack::readIconFile(unreadable);
            ADD_FAILURE() << "no error for " << unreadable;
        } catch (const PackError& error) {
            EXPECT_NE(std::string(error.what()).find(unreadable.string()), std::string::npos)
                << error.what();
        }
    }
}

// ---- Version numbers

TEST(VersionNumbers, OneToFourDecimalNumbersFillFromTheLeft) {
    // Missing numbers become 0, 65535 is the largest allowed, and leading zeros do not change the
    // value: 002 is 2.
    const std::vector<std::pair<std::string, std::array<uint16_t, 4>>> cases = {
        {"7", {7, 0, 0, 0}},       {"1.2", {1, 2, 0, 0}},
        {"1.2.3.4", {1, 2, 3, 4}}, {"65535.0.65535.0", {65535, 0, 65535, 0}},
        {"01.002", {1, 2, 0, 0}},
    };
    for (const auto& [text, numbers] : cases) {
        EXPECT_EQ(pack::parseVersionNumbers(text), numbers) << text;
    }
}

TEST(VersionNumbers, AnythingElseIsRefusedQuotingTheText) {
    // 65536 is one above the 16-bit range, and the long run of nines must be refused rather than
    // wrap into it. Signs, spaces and trailing characters, which common number parsers let pass,
    // are refused too.
    for (const std::string text :
         {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.99999999999999999999", "-1", "+1",
          " 1", "1 ", "1,2", "1.2a", "0x10", "v1"}) {
        try {
            pack::parseVersionNumbers(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const PackError& error) {
            // The quotes are part of the search, so even the empty text must show up as a pair of
            // quotes.
            EXPECT_NE(std::string(error.what()).find("\"" + text + "\""), std::string::npos)
                << error.what();
        }
    }
}
