/*
 * Turns the few facts in a TestPe into the bytes of an image. testPeBytes first lays out imports
 * and exports in a buffer of their own, with offsets turned into RVAs, then writes the headers at
 * fixed places in a 0x400-byte block, appends the buffer, and adds the package record as a second
 * section if there is one. putLittleEndian writes the numbers throughout, and testPe gives the
 * same bytes as a string, for tests that put them in a file.
 */
#pragma once

// Small PE32+ image files made to order for the packer's tests: the headers,
// one section with an import directory and an export directory, nothing to
// run. Real loaders would refuse them; the packer reads only what it checks.

#include <cstdint>
#include <string>
#include <vector>

namespace packtest {

// Tests fill this by position, as in {0x8664, true, 2, imports, exports, {}}, so moving a field
// changes what those lists mean.
struct TestPe {
    uint16_t machine = 0x8664;
    bool dll = true;
    uint16_t subsystem = 3;
    std::vector<std::string> imports;
    std::vector<std::string> exports;
    /// A second section ".onefile" with these bytes, as a prebuilt launcher
    /// carries its package settings; none when empty.
    std::vector<unsigned char> packageRecord;
};

// A field that ends past the buffer makes it grow, with zeros in between. Bytes of value above
// width are dropped, and width may be at most 8. For example, 0x20B in 2 bytes becomes 0B 02.
inline void putLittleEndian(std::vector<unsigned char>& bytes, size_t at, uint64_t value,
                            unsigned width) {
    if (bytes.size() < at + width) {
        bytes.resize(at + width);
    }
    for (unsigned i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::vector<unsigned char> testPeBytes(const TestPe& pe) {
    // The offsets come to 0x40, 0x44, 0x58 and, after 240 bytes of optional header, 0x148. Two
    // section headers of 40 bytes then end at 0x198, well inside the 0x400 bytes kept for headers.
    constexpr size_t kSignature = 0x40;
    constexpr size_t kCoff = kSignature + 4;
    constexpr size_t kOptional = kCoff + 20;
    constexpr size_t kOptionalSize = 112 + 16 * 8;
    constexpr size_t kSectionTable = kOptional + kOptionalSize;
    constexpr uint32_t kSectionRva = 0x1000;
    constexpr uint32_t kSectionOffset = 0x400;

    // The section: import descriptors, then export directory, then tables and names.
    std::vector<unsigned char> section;
    auto rvaOf = [&](size_t offset) { return static_cast<uint32_t>(kSectionRva + offset); };
    // Names go to the end of the section, so the tables must have their full size before the first
    // call. It returns an offset because growth can move the buffer.
    auto appendName = [&](const std::string& name) {
        size_t at = section.size();
        section.insert(section.end(), name.begin(), name.end());
        section.push_back(0);
        return at;
    };
    const size_t importTable = 0;
    // One descriptor more than there are imports: 20 zero bytes end the list. With two imports the
    // export directory starts at 60 and its name pointers at 100.
    const size_t importTableSize = 20 * (pe.imports.size() + 1);
    const size_t exportDirectory = importTableSize;
    const size_t exportNames = exportDirectory + 40;
    section.resize(exportNames + 4 * pe.exports.size());
    for (size_t i = 0; i < pe.imports.size(); ++i) {
        size_t name = appendName(pe.imports[i]);
        putLittleEndian(section, importTable + 20 * i + 12, rvaOf(name), 4);
        putLittleEndian(section, importTable + 20 * i + 16, rvaOf(name), 4);  // any nonzero
    }
    putLittleEndian(section, exportDirectory + 24, pe.exports.size(), 4);
    putLittleEndian(section, exportDirectory + 32, rvaOf(exportNames), 4);
    for (size_t i = 0; i < pe.exports.size(); ++i) {
        size_t name = appendName(pe.exports[i]);
        putLittleEndian(section, exportNames + 4 * i, rvaOf(name), 4);
    }

    std::vector<unsigned char> file(kSectionOffset);
    file[0] = 'M';
    file[1] = 'Z';
    putLittleEndian(file, 0x3C, kSignature, 4);
    putLittleEndian(file, kSignature, 0x00004550, 4);
    putLittleEndian(file, kCoff, pe.machine, 2);
    const bool withRecord = !pe.packageRecord.empty();
    putLittleEndian(file, kCoff + 2, withRecord ? 2 : 1, 2);
    putLittleEndian(file, kCoff + 16, kOptionalSize, 2);
    putLittleEndian(file, kCoff + 18, 0x0022 | (pe.dll ? 0x2000 : 0), 2);
    putLittleEndian(file, kOptional, 0x20B, 2);
    putLittleEndian(file, kOptional + 32, 0x1000, 4);          // SectionAlignment
    putLittleEndian(file, kOptional + 36, 0x200, 4);           // FileAlignment
    putLittleEndian(file, kOptional + 60, kSectionOffset, 4);  // SizeOfHeaders
    putLittleEndian(file, kOptional + 68, pe.subsystem, 2);
    putLittleEndian(file, kOptional + 108, 16, 4);
    // Without exports the directory entry stays zero, which in a PE file means that there is no
    // such directory; the same holds for imports below.
    if (!pe.exports.empty()) {
        putLittleEndian(file, kOptional + 112, rvaOf(exportDirectory), 4);
        putLittleEndian(file, kOptional + 116, 40, 4);
    }
    if (!pe.imports.empty()) {
        putLittleEndian(file, kOptional + 120, rvaOf(importTable), 4);
        putLittleEndian(file, kOptional + 124, importTableSize, 4);
    }
    std::string name = ".rdata";
    std::copy(name.begin(), name.end(), file.begin() + kSectionTable);
    putLittleEndian(file, kSectionTable + 8, section.size(), 4);
    putLittleEndian(file, kSectionTable + 12, kSectionRva, 4);
    putLittleEndian(file, kSectionTable + 16, section.size(), 4);
    putLittleEndian(file, kSectionTable + 20, kSectionOffset, 4);
    file.insert(file.end(), section.begin(), section.end());
    if (withRecord) {
        const size_t header = kSectionTable + 40;
        // Rounds up to the file alignment: a file of 0x464 bytes gets the record at 0x600.
        const size_t offset = (file.size() + 0x1FF) & ~size_t{0x1FF};
        file.resize(offset);
        name = ".onefile";
        std::copy(name.begin(), name.end(), file.begin() + header);
        putLittleEndian(file, header + 8, pe.packageRecord.size(), 4);
        // This fixed RVA leaves the first section, at 0x1000, room for 0x1000 bytes before the two
        // would overlap in memory.
        putLittleEndian(file, header + 12, 0x2000, 4);
        putLittleEndian(file, header + 16, pe.packageRecord.size(), 4);
        putLittleEndian(file, header + 20, offset, 4);
        file.insert(file.end(), pe.packageRecord.begin(), pe.packageRecord.end());
    }
    return file;
}

inline std::string testPe(const TestPe& pe) {
    std::vector<unsigned char> bytes = testPeBytes(pe);
    return {bytes.begin(), bytes.end()};
}

}  // namespace packtest
