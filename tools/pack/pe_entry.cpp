/*
 * Reads the facts of a PE image out of bytes held in memory. readPeFacts wraps them in a PeFile
 * and runs readFacts, which goes through the headers, stores the section table in the PeFile and
 * then follows the import and export directories. That order matters: offsetOf turns addresses
 * into file offsets with the help of the sections, so they have to be stored before a directory is
 * followed. A fault in the contents is thrown as Damaged from wherever it is met and becomes the
 * problem text in readPeFacts.
 */
#include "pe_entry.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace pack {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kCharacteristicExecutable = 0x0002;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr size_t kExportDirectory = 0;
constexpr size_t kImportDirectory = 1;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint64_t kImportDescriptorSize = 20;
// Far above what any real image holds; a damaged table ends early instead of
// making the packer read for ever.
constexpr uint64_t kMostTableEntries = 1 << 16;
constexpr size_t kLongestName = 4096;

/// A fault of the file's contents; turned into the problem text.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// readFacts fills this by position, with address before size, which is not the order in the file;
// moving a member here means changing that initialiser as well.
struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
};

// Does not own the bytes, so the caller's buffer must outlive it.
class PeFile {
  public:
    explicit PeFile(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    uint64_t read(uint64_t offset, unsigned width) const {
        if (offset > bytes_.size() || width > bytes_.size() - offset) {
            throw Damaged("its headers point past its end");
        }
        uint64_t value = 0;
        for (unsigned i = width; i > 0; --i) {
            value = value << 8 | bytes_[offset + i - 1];
        }
        return value;
    }
    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(read(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return static_cast<uint32_t>(read(offset, 4)); }

    /// The file offset of a relative virtual address, and how many bytes of
    /// the file follow it inside its section.
    uint64_t offsetOf(uint32_t rva, uint64_t& available, const char* what) const {
        // An address in a section's zero-filled tail, past rawSize, has no bytes in the file. With
        // virtualAddress 0x1000, virtualSize 0x500, rawOffset 0x400 and rawSize 0x200, rva 0x1010
        // gives offset 0x410 with 0x1F0 bytes available, while 0x1300 leaves the loop and ends in
        // the throw unless it lies within the headers.
        for (const Section& section : sections) {
            const uint64_t extent = std::max(section.virtualSize, section.rawSize);
            if (rva >= section.virtualAddress && rva - section.virtualAddress < extent) {
                const uint64_t into = rva - section.virtualAddress;
                if (into >= section.rawSize) {
                    break;
                }
                const uint64_t offset = uint64_t{section.rawOffset} + into;
                // A section header may claim more than the file holds, so the end is the nearer of
                // the two.
                const uint64_t end = std::min<uint64_t>(
                    uint64_t{section.rawOffset} + section.rawSize, bytes_.size());
                if (offset >= end) {
                    break;
                }
                available = end - offset;
                return offset;
            }
        }
        // The headers are mapped at the start of the image, so there an address is its own file
        // offset.
        if (rva < headersSize && rva < bytes_.size()) {
            available = std::min<uint64_t>(headersSize, bytes_.size()) - rva;
            return rva;
        }
        throw Damaged(std::string("its ") + what + " lies outside the file");
    }

    std::string text(uint32_t rva, const char* what) const {
        uint64_t available = 0;
        const uint64_t offset = offsetOf(rva, available, what);
        std::string result;
        // Running out of section bytes or reaching kLongestName without a zero counts as damage,
        // so a name is never returned cut off.
        for (uint64_t i = 0; i < available && i < kLongestName; ++i) {
            const unsigned char c = bytes_[offset + i];
            if (c == 0) {
                return result;
            }
            result += static_cast<char>(c);
        }
        throw Damaged(std::string("its ") + what + " has no end");
    }

    std::vector<Section> sections;
    uint32_t headersSize = 0;

  private:
    std::span<const unsigned char> bytes_;
};

std::vector<std::string> importedNames(const PeFile& pe, uint32_t rva) {
    std::vector<std::string> names;
    uint64_t available = 0;
    const uint64_t table = pe.offsetOf(rva, available, "import directory");
    for (uint64_t i = 0; i < kMostTableEntries; ++i) {
        const uint64_t at = table + i * kImportDescriptorSize;
        // Checks the whole 20-byte entry against the section before reading it: with 50 bytes
        // available, entries 0 and 1 are read and entry 2, which would end at 60, throws.
        if ((i + 1) * kImportDescriptorSize > available) {
            throw Damaged("its import directory has no end");
        }
        const uint32_t nameRva = pe.u32(at + 12);
        const uint32_t firstThunk = pe.u32(at + 16);
        if (nameRva == 0 && firstThunk == 0) {
            return names;
        }
        names.push_back(pe.text(nameRva, "import directory"));
    }
    throw Damaged("its import directory has no end");
}

std::vector<std::string> exportedNames(const PeFile& pe, uint32_t rva) {
    uint64_t available = 0;
    const uint64_t directory = pe.offsetOf(rva, available, "export directory");
    const uint32_t count = pe.u32(directory + 24);
    const uint32_t namesRva = pe.u32(directory + 32);
    if (count > kMostTableEntries) {
        throw Damaged("its export directory is damaged");
    }
    std::vector<std::string> names;
    // Returns before namesRva is resolved, since a DLL that exports by ordinal alone may have no
    // name table there.
    if (count == 0) {
        return names;
    }
    const uint64_t table = pe.offsetOf(namesRva, available, "export directory");
    if (uint64_t{count} * 4 > available) {
        throw Damaged("its export directory is damaged");
    }
    for (uint32_t i = 0; i < count; ++i) {
        names.push_back(pe.text(pe.u32(table + 4 * uint64_t{i}), "export directory"));
    }
    return names;
}

PeFacts readFacts(PeFile& pe) {
    const PeFile& file = pe;
    if (file.read(0, 2) != 0x5A4D) {
        throw Damaged("it is not a PE file");
    }
    const uint64_t signature = file.u32(0x3C);
    if (file.read(signature, 4) != 0x00004550) {
        throw Damaged("it is not a PE file");
    }
    const uint64_t coff = signature + 4;
    PeFacts facts;
    facts.machine = file.u16(coff);
    const uint16_t sectionCount = file.u16(coff + 2);
    const uint16_t optionalSize = file.u16(coff + 16);
    const uint16_t characteristics = file.u16(coff + 18);
    facts.isDll = (characteristics & kCharacteristicDll) != 0;
    if ((characteristics & kCharacteristicExecutable) == 0) {
        throw Damaged("it is an object file, not an executable image");
    }
    const uint64_t optional = coff + 20;
    const uint16_t magic = file.u16(optional);
    uint64_t directories = 0;
    uint32_t directoryCount = 0;
    // PE32+ has wider address fields, so its directories begin 16 bytes later than those of PE32;
    // in both, their count stands in the four bytes before them.
    if (magic == kPe32PlusMagic) {
        directoryCount = file.u32(optional + 108);
        directories = optional + 112;
    } else if (magic == kPe32Magic) {
        directoryCount = file.u32(optional + 92);
        directories = optional + 96;
    } else {
        throw Damaged("its optional header is not one of PE32 or PE32+");
    }
    // This field and the headers' size lie at the same offsets in both formats.
    facts.subsystem = file.u16(optional + 68);
    pe.headersSize = file.u32(optional + 60);
    const uint64_t sectionTable = optional + optionalSize;
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = sectionTable + i * kSectionHeaderSize;
        pe.sections.push_back(
            {file.u32(at + 12), file.u32(at + 8), file.u32(at + 20), file.u32(at + 16)});
    }
    // Gives 0, which the code below takes as absent, for a directory beyond the stated count or
    // beyond the optional header. With a PE32+ optional header of 120 bytes, index 0 ends at 120
    // and is read; index 1 would end at 128 and is not.
    auto directory = [&](size_t index) -> uint32_t {
        if (index >= directoryCount || directories + 8 * index + 8 > sectionTable) {
            return 0;
        }
        return file.u32(directories + 8 * index);
    };
    if (const uint32_t imports = directory(kImportDirectory); imports != 0) {
        facts.imports = importedNames(pe, imports);
    }
    if (const uint32_t exports = directory(kExportDirectory); exports != 0) {
        facts.exports = exportedNames(pe, exports);
    }
    return facts;
}

}  // namespace

std::optional<PeFacts> readPeFacts(std::span<const unsigned char> file, std::string& problem) {
    PeFile pe(file);
    try {
        return readFacts(pe);
    } catch (const Damaged& damaged) {
        // Written on failure alone; on success problem keeps what the caller had in it.
        problem = damaged.what();
        return std::nullopt;
    }
}

std::string peMachineName(uint16_t machine) {
    switch (machine) {
        case kPeMachineAmd64:
            return "x86-64";
        case 0x014C:
            return "x86";
        case 0xAA64:
            return "ARM64";
        case 0x01C4:
            return "ARM";
        case 0x0200:
            return "IA-64";
        default: {
            char text[16];
            // Pads to four digits, so 0x166 becomes "0x0166".
            std::snprintf(text, sizeof text, "0x%04x", machine);
            return text;
        }
    }
}

}  // namespace pack
