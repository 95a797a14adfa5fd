/*
 * Locates the attached data inside a packed launcher and verifies it before handing out its place.
 * findAttachedDataInLauncher tells ELF from PE by the first bytes, finds the package settings
 * record through the section headers and takes offset, length, checksum and file size from it. An
 * ELF offset is applied to the file as it stands, while a PE offset is a distance between memory
 * addresses and goes back through the section table. Reads go through FileReader, which turns one
 * past the end into a PackError. The cheap checks come first; the checksum, which reads all the
 * attached data, comes last.
 */
#include "packed_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "attached/package_settings.h"
#include "attached_data_checksum.h"
#include "pack_error.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

using CommonRecord = PackageSettings<char>;
constexpr uint64_t kElfHeaderSize = 64;
constexpr uint64_t kElfSectionHeaderSize = 64;
constexpr uint64_t kPeSectionHeaderSize = 40;
// Bounds the memory that checksumOf needs: 8 << 20 is 8388608 bytes, so 20 MiB of attached data is
// read as 8, 8 and 4 MiB.
constexpr size_t kChecksumPieceSize = 8 << 20;  // a whole number of stripes

/// A file read at offsets, each read checked against its size.
class FileReader {
  public:
    explicit FileReader(const fs::path& path) : path_(path) {
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::error_code error;
        size_ = fs::file_size(path, error);
        if (descriptor_ < 0 || error) {
            throw PackError("cannot read '" + path.string() +
                            "': " + (error ? error.message() : errnoText(errno)));
        }
    }
    ~FileReader() { ::close(descriptor_); }
    // A copy would close the same descriptor a second time.
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    uint64_t size() const { return size_; }

    std::vector<unsigned char> bytes(uint64_t offset, uint64_t count) const {
        // Compares count with what is left after offset instead of adding the two, since a sum of
        // damaged header values could wrap round. With size_ 100 and offset 90, a count of 10
        // passes and 11 throws.
        if (offset > size_ || count > size_ - offset) {
            throw PackError("'" + path_.string() +
                            "' is cut short: its headers point past its end");
        }
        std::vector<unsigned char> bytes(static_cast<size_t>(count));
        size_t done = 0;
        // pread may deliver fewer bytes than asked for, so the loop goes on from where it stopped.
        // A result of 0 means that the file is now shorter than size_.
        while (done < bytes.size()) {
            const ssize_t got = ::pread(descriptor_, bytes.data() + done, bytes.size() - done,
                                        static_cast<off_t>(offset + done));
            if (got <= 0) {
                throw PackError("cannot read '" + path_.string() + "': " +
                                (got == 0 ? std::string("it ended early") : errnoText(errno)));
            }
            done += static_cast<size_t>(got);
        }
        return bytes;
    }

    // Puts a little-endian value together from its last byte down: 50 45 00 00 becomes 0x00004550.
    // The result has room for a width of up to 8.
    uint64_t number(uint64_t offset, unsigned width) const {
        const std::vector<unsigned char> field = bytes(offset, width);
        uint64_t value = 0;
        for (unsigned i = width; i > 0; --i) {
            value = value << 8 | field[i - 1];
        }
        return value;
    }

    [[noreturn]] void fail(const std::string& problem) const {
        throw PackError("'" + path_.string() + "' is not a packed launcher: " + problem);
    }

  private:
    fs::path path_;
    int descriptor_ = -1;
    uint64_t size_ = 0;
};

// Ends the name at a zero byte or at the table's end, whichever comes first. The second matters
// for PE, where a name of eight characters such as ".onefile" fills its field without a
// terminator. An offset past the table gives an empty name.
std::string nameAt(const std::vector<unsigned char>& table, uint64_t offset) {
    if (offset >= table.size()) {
        return {};
    }
    const auto* start = reinterpret_cast<const char*>(table.data() + offset);
    return {start, strnlen(start, table.size() - offset)};
}

/// The record's file offset; the attached data lies the record's offset
/// field further on, in the file as in memory.
uint64_t elfRecordOffset(const FileReader& file) {
    if (file.number(4, 1) != 2 || file.number(5, 1) != 1) {
        file.fail("it is not a 64-bit little-endian ELF file");
    }
    if (file.number(58, 2) != kElfSectionHeaderSize) {
        file.fail("its section headers have an unknown size");
    }
    const uint64_t tableOffset = file.number(40, 8);
    const uint64_t count = file.number(60, 2);
    const uint64_t namesIndex = file.number(62, 2);
    if (namesIndex >= count) {
        file.fail("it has no section names");
    }
    const std::vector<unsigned char> table = file.bytes(tableOffset, count * kElfSectionHeaderSize);
    // Reads eight bytes whatever the field's real width, so a four-byte field such as the name
    // offset at 0 has to be masked by the caller.
    auto field = [&](uint64_t index, uint64_t at) {
        uint64_t value = 0;
        for (unsigned i = 8; i > 0; --i) {
            value = value << 8 | table[index * kElfSectionHeaderSize + at + i - 1];
        }
        return value;
    };
    const std::vector<unsigned char> names =
        file.bytes(field(namesIndex, 24), field(namesIndex, 32));
    for (uint64_t index = 0; index < count; ++index) {
        if (nameAt(names, field(index, 0) & 0xFFFFFFFF) == kPackageSettingsSection) {
            return field(index, 24);
        }
    }
    file.fail(std::string("it has no section ") + kPackageSettingsSection);
}

struct PeSection {
    std::string name;
    uint64_t virtualSize = 0;
    uint64_t virtualAddress = 0;
    uint64_t rawSize = 0;
    uint64_t rawOffset = 0;
};

std::vector<PeSection> peSections(const FileReader& file) {
    const uint64_t coff = file.number(0x3C, 4) + 4;
    if (file.number(coff - 4, 4) != 0x00004550) {
        file.fail("it is not a PE file");
    }
    const uint64_t count = file.number(coff + 2, 2);
    // The section table begins behind the 20-byte COFF header and an optional header whose length
    // is stored at coff + 16.
    const uint64_t table = coff + 20 + file.number(coff + 16, 2);
    std::vector<PeSection> sections;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = table + i * kPeSectionHeaderSize;
        const std::vector<unsigned char> name = file.bytes(at, 8);
        sections.push_back({nameAt(name, 0), file.number(at + 8, 4), file.number(at + 12, 4),
                            file.number(at + 16, 4), file.number(at + 20, 4)});
    }
    return sections;
}

/// The file offset of the byte that lies at an address of the image.
uint64_t peFileOffset(const FileReader& file, const std::vector<PeSection>& sections,
                      uint64_t address) {
    // Takes the smaller of the two sizes so that the byte is both mapped and present in the file.
    // With virtualAddress 0x5000 and rawOffset 0x2400, address 0x5010 gives 0x2410.
    for (const PeSection& section : sections) {
        if (address >= section.virtualAddress &&
            address - section.virtualAddress < std::min(section.virtualSize, section.rawSize)) {
            return section.rawOffset + (address - section.virtualAddress);
        }
    }
    file.fail("its attached data lies in no section");
}

uint64_t checksumOf(const FileReader& file, const FileRegion& region) {
    AttachedDataChecksum checksum;
    for (uint64_t done = 0; done < region.length;) {
        const uint64_t piece = std::min<uint64_t>(kChecksumPieceSize, region.length - done);
        checksum.add(file.bytes(region.offset + done, piece));
        done += piece;
    }
    return checksum.finish();
}

}  // namespace

std::optional<FileRegion> findAttachedDataInLauncher(const fs::path& path) {
    const FileReader file(path);
    // Asks for no more than the file holds, so a file under four bytes ends as nullopt instead of
    // a read error.
    const std::vector<unsigned char> magic = file.bytes(0, std::min<uint64_t>(file.size(), 4));
    const std::string_view start(reinterpret_cast<const char*>(magic.data()), magic.size());
    // The literal is split because E is a hexadecimal digit and would otherwise be taken into the
    // \x7f escape.
    const bool elf = start ==
                     "\x7f"
                     "ELF";
    if (!elf && !start.starts_with("MZ")) {
        return std::nullopt;
    }

    uint64_t recordOffset = 0;
    std::vector<PeSection> sections;
    if (elf) {
        recordOffset = elfRecordOffset(file);
    } else {
        sections = peSections(file);
        const auto record = std::ranges::find(sections, kPackageSettingsSection, &PeSection::name);
        if (record == sections.end()) {
            file.fail(std::string("it has no section ") + kPackageSettingsSection);
        }
        recordOffset = record->rawOffset;
    }
    const std::vector<unsigned char> recordMagic =
        file.bytes(recordOffset, sizeof kPackageSettingsMagic);
    if (!std::ranges::equal(recordMagic, kPackageSettingsMagic)) {
        file.fail("its package settings are not those of this packer");
    }
    // The offsets of PackageSettings<char> serve PE records too, so these four fields must lie at
    // the same places in both launchers' records.
    const uint64_t offset =
        file.number(recordOffset + offsetof(CommonRecord, attachedDataOffset), 8);
    const uint64_t length =
        file.number(recordOffset + offsetof(CommonRecord, attachedDataLength), 8);
    const uint64_t checksum =
        file.number(recordOffset + offsetof(CommonRecord, attachedDataChecksum), 8);
    const uint64_t packedSize =
        file.number(recordOffset + offsetof(CommonRecord, packedFileSize), 8);
    if (offset == 0 || length == 0) {
        throw PackError("'" + path.string() + "' is a launcher that carries no attached data");
    }
    if (packedSize != file.size()) {
        throw PackError("'" + path.string() + "' has " + std::to_string(file.size()) +
                        " bytes, but was packed with " + std::to_string(packedSize) +
                        ": it was cut short or added to");
    }
    FileRegion region;
    region.length = length;
    if (elf) {
        region.offset = recordOffset + offset;
    } else {
        // The offset counts from the record's address in memory: a record at 0x5000 with offset
        // 0x4000 gives address 0x9000, which the section table turns into a file offset. The
        // search succeeded above, so record is not end() here.
        const auto record = std::ranges::find(sections, kPackageSettingsSection, &PeSection::name);
        region.offset = peFileOffset(file, sections, record->virtualAddress + offset);
    }
    if (region.offset > file.size() || length > file.size() - region.offset) {
        file.fail("its attached data lies beyond the end of the file");
    }
    if (checksumOf(file, region) != checksum) {
        throw PackError("'" + path.string() +
                        "' is damaged: its attached data does not match the checksum that the "
                        "packer recorded");
    }
    return region;
}

}  // namespace pack
