/*
 * Turns a prebuilt x86-64 Windows launcher into the layout of a packed one by adding two sections,
 * one for the attached data and one for resources. layOutPeLauncher reads and checks the headers,
 * places both sections behind the image's end in memory and in the file, records the attached
 * data's place in the package settings and then patches the headers. The attached data itself does
 * not pass through here: its length and checksum suffice, and the output says where its bytes go.
 * The smaller functions answer single questions from the same headers.
 */
#include "pe_launcher.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "attached/package_settings.h"
#include "pack_error.h"

namespace pack {

namespace {

constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kReadOnlyData = 0x40000040;  // initialised data, readable
constexpr size_t kResourceDirectory = 2;
constexpr size_t kSecurityDirectory = 4;
constexpr uint64_t kAddressLimit = 0xFFFFFFFFu;

struct Section {
    std::array<unsigned char, 8> name{};
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

/// Offsets of the headers and the values that the packer reads or changes.
struct PeHeaders {
    uint64_t coff = 0;
    uint64_t optional = 0;
    uint64_t sectionTable = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t directoryCount = 0;
    std::vector<Section> sections;

    // A directory entry is a four-byte address and a four-byte size, which is why callers add 4 to
    // reach the size. Index 2 lies at optional + 128.
    uint64_t directory(size_t index) const { return optional + 112 + 8 * index; }
    uint64_t checksumField() const { return optional + 64; }
    uint64_t subsystemField() const { return optional + 68; }
};

std::string_view nameOf(const Section& section) {
    const auto* text = reinterpret_cast<const char*>(section.name.data());
    return {text, static_cast<size_t>(std::ranges::find(section.name, 0) - section.name.begin())};
}

// The result is a snapshot: offsets and section values are copied, so later writes to the file do
// not show in it.
PeHeaders readHeaders(const ImageBytes& file) {
    if (file.u16(0) != 0x5A4D) {
        file.fail("it is not a PE file");
    }
    PeHeaders pe;
    pe.coff = file.u32(0x3C) + uint64_t{4};
    if (file.u32(pe.coff - 4) != 0x00004550) {
        file.fail("it is not a PE file");
    }
    if (file.u16(pe.coff) != kMachineAmd64) {
        file.fail("it is not an x86-64 program");
    }
    const uint16_t sectionCount = file.u16(pe.coff + 2);
    if (file.u32(pe.coff + 8) != 0) {
        file.fail("it carries a symbol table (link the prebuilt launcher stripped)");
    }
    pe.optional = pe.coff + 20;
    if (file.u16(pe.optional) != kPe32PlusMagic) {
        file.fail("it is not a PE32+ file");
    }
    pe.sectionTable = pe.optional + file.u16(pe.coff + 16);
    pe.sectionAlignment = file.u32(pe.optional + 32);
    pe.fileAlignment = file.u32(pe.optional + 36);
    pe.sizeOfHeaders = file.u32(pe.optional + 60);
    pe.directoryCount = file.u32(pe.optional + 108);
    auto isPowerOfTwo = [](uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
    // The packer touches directories 2 and 4, so both must exist, and the optional header must
    // have room for the stated count; otherwise a write could land in the section table. Sixteen
    // directories need 112 + 128 = 240 bytes.
    if (!isPowerOfTwo(pe.sectionAlignment) || !isPowerOfTwo(pe.fileAlignment) ||
        pe.directoryCount <= kSecurityDirectory ||
        pe.sectionTable - pe.optional < 112 + 8 * uint64_t{pe.directoryCount}) {
        file.fail("its optional header is not one that the packer knows");
    }
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = pe.sectionTable + i * kSectionHeaderSize;
        Section section;
        std::ranges::copy(file.range(at, 8), section.name.begin());
        section.virtualSize = file.u32(at + 8);
        section.virtualAddress = file.u32(at + 12);
        section.rawSize = file.u32(at + 16);
        section.rawOffset = file.u32(at + 20);
        pe.sections.push_back(section);
    }
    return pe;
}

const Section& recordSection(const ImageBytes& file, const PeHeaders& pe) {
    const auto found = std::ranges::find_if(
        pe.sections, [](const Section& s) { return nameOf(s) == kPackageSettingsSection; });
    if (found == pe.sections.end()) {
        file.fail("it has no section " + std::string(kPackageSettingsSection));
    }
    return *found;
}

/// The end of the image in memory and in the file, checking that nothing
/// lies behind the last section that appending would cover up.
void checkExtensible(const ImageBytes& file, const PeHeaders& pe, uint64_t& virtualEnd,
                     uint64_t& fileEnd) {
    virtualEnd = alignUp(pe.sizeOfHeaders, pe.sectionAlignment);
    fileEnd = pe.sizeOfHeaders;
    for (const Section& section : pe.sections) {
        // Memory counts by virtualSize, the file by rawSize. With an alignment of 0x1000, a
        // section at 0x3000 of size 0x1234 ends at 0x4234 and moves virtualEnd to 0x5000.
        virtualEnd = std::max<uint64_t>(
            virtualEnd,
            alignUp(uint64_t{section.virtualAddress} + section.virtualSize, pe.sectionAlignment));
        // A section without file data says nothing about the file's end, so its rawOffset is
        // ignored.
        if (section.rawSize > 0) {
            fileEnd = std::max<uint64_t>(fileEnd, uint64_t{section.rawOffset} + section.rawSize);
        }
    }
    if (fileEnd != file.size()) {
        file.fail("bytes lie behind its last section");
    }
    if (file.u32(pe.directory(kSecurityDirectory) + 4) != 0) {
        file.fail("it is signed; sign the packed launcher instead");
    }
    if (file.u32(pe.directory(kResourceDirectory) + 4) != 0) {
        file.fail("it carries resources of its own; the packer writes them");
    }
}

void appendSectionHeader(ImageBytes& file, uint64_t at, std::string_view name,
                         const Section& section) {
    auto bytes = file.mutableRange(at, kSectionHeaderSize);
    // Clears the fields that are not set below and pads the name with zeros. The name may have at
    // most eight bytes, or it would run into the size field.
    std::ranges::fill(bytes, 0);
    std::ranges::copy(name, bytes.begin());
    file.setU32(at + 8, section.virtualSize);
    file.setU32(at + 12, section.virtualAddress);
    file.setU32(at + 16, section.rawSize);
    file.setU32(at + 20, section.rawOffset);
    file.setU32(at + 36, kReadOnlyData);
}

uint32_t narrow(uint64_t value, const char* what) {
    // The header fields have 32 bits, so a plain cast would turn 0x100000000 into 0.
    if (value > kAddressLimit) {
        throw PackError(std::string("the attached data is too large for a Windows program: ") +
                        what + " would pass 4 GiB");
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

uint64_t peAttachedDataOffset(const ImageBytes& launcher) {
    const PeHeaders pe = readHeaders(launcher);
    uint64_t virtualEnd = 0;
    uint64_t fileEnd = 0;
    checkExtensible(launcher, pe, virtualEnd, fileEnd);
    // Has to stay the same formula as attach.rawOffset in layOutPeLauncher, or the two would name
    // different places for the data.
    return alignUp(fileEnd, pe.fileAlignment);
}

RecordLocation findPePackageRecord(const ImageBytes& launcher) {
    const PeHeaders pe = readHeaders(launcher);
    const Section& record = recordSection(launcher, pe);
    // The settings are written into the file's bytes, so the record has to be there in full. Its
    // size is virtualSize because rawSize may include padding.
    if (record.rawSize < record.virtualSize) {
        launcher.fail("its section " + std::string(kPackageSettingsSection) +
                      " is not all in the file");
    }
    return {record.rawOffset, record.virtualSize};
}

LauncherOutput layOutPeLauncher(ImageBytes launcher, uint64_t attachedDataLength,
                                uint64_t attachedDataChecksum,
                                const ResourceSectionMaker& makeResources) {
    const PeHeaders pe = readHeaders(launcher);
    const RecordLocation record = findPePackageRecord(launcher);
    const Section recordHeader = recordSection(launcher, pe);
    uint64_t virtualEnd = 0;
    uint64_t fileEnd = 0;
    checkExtensible(launcher, pe, virtualEnd, fileEnd);

    // The new headers go into the gap behind the present table. With a table at 0x188 and six
    // sections, eight headers end at 0x2C8, which must neither pass sizeOfHeaders nor reach into a
    // section's data.
    const uint64_t newTableEnd = pe.sectionTable + (pe.sections.size() + 2) * kSectionHeaderSize;
    const bool tableFits = std::ranges::all_of(pe.sections, [&](const Section& s) {
        return s.rawSize == 0 || s.rawOffset >= newTableEnd;
    });
    if (newTableEnd > pe.sizeOfHeaders || !tableFits) {
        launcher.fail("its headers have no room for two more sections");
    }

    // With alignments 0x1000 and 0x200, virtualEnd 0x9000, fileEnd 0x6400 and a length of 0x1234,
    // attach gets address 0x9000, file offset 0x6400 and rawSize 0x1400; resources then follow at
    // address 0xB000 and offset 0x7800.
    Section attach;
    attach.virtualAddress = narrow(virtualEnd, "its image");
    attach.virtualSize = narrow(attachedDataLength, "its image");
    attach.rawOffset = narrow(alignUp(fileEnd, pe.fileAlignment), "its file");
    attach.rawSize = narrow(alignUp(attachedDataLength, pe.fileAlignment), "its file");

    Section resources;
    resources.virtualAddress =
        narrow(alignUp(uint64_t{attach.virtualAddress} + attach.virtualSize, pe.sectionAlignment),
               "its image");
    // Resource data is addressed relative to the image rather than to its section, so the
    // section's address must be settled before the bytes can be made.
    const std::vector<unsigned char> resourceBytes = makeResources(resources.virtualAddress);
    resources.virtualSize = narrow(resourceBytes.size(), "its image");
    resources.rawOffset = narrow(uint64_t{attach.rawOffset} + attach.rawSize, "its file");
    resources.rawSize = narrow(alignUp(resourceBytes.size(), pe.fileAlignment), "its file");
    const uint64_t imageSize = narrow(
        alignUp(uint64_t{resources.virtualAddress} + resources.virtualSize, pe.sectionAlignment),
        "its image");
    const uint64_t fileSize = narrow(uint64_t{resources.rawOffset} + resources.rawSize, "its file");

    // The record holds the distance in memory: data at 0x9000 and a record at 0x5000 give 0x4000.
    // findAttachedDataInLauncher compares fileSize with the file's real size.
    placeAttachedData(launcher, record,
                      {attach.virtualAddress - recordHeader.virtualAddress, attachedDataLength,
                       attachedDataChecksum, fileSize});
    const uint64_t appended = pe.sectionTable + pe.sections.size() * kSectionHeaderSize;
    appendSectionHeader(launcher, appended, ".attach", attach);
    appendSectionHeader(launcher, appended + kSectionHeaderSize, ".rsrc", resources);
    launcher.setU16(pe.coff + 2, static_cast<uint16_t>(pe.sections.size() + 2));
    const uint32_t initialisedData = launcher.u32(pe.optional + 8);
    launcher.setU32(pe.optional + 8,
                    narrow(uint64_t{initialisedData} + attach.rawSize + resources.rawSize,
                           "its initialised data"));
    launcher.setU32(pe.optional + 56, static_cast<uint32_t>(imageSize));
    launcher.setU32(pe.directory(kResourceDirectory), resources.virtualAddress);
    launcher.setU32(pe.directory(kResourceDirectory) + 4, resources.virtualSize);
    // The checksum covers the finished file, which does not exist yet; the field is zeroed here
    // and its offset handed on in the output.
    launcher.setU32(pe.checksumField(), 0);

    LauncherOutput output;
    // Taken after the last header change, which the first piece would otherwise miss.
    const auto head = launcher.all();
    output.pieces.push_back({0, {head.begin(), head.end()}, false});
    if (attachedDataLength > 0) {
        output.pieces.push_back({attach.rawOffset, {}, true});
    }
    output.pieces.push_back({resources.rawOffset, resourceBytes, false});
    // Includes the padding up to fileAlignment that the resource piece leaves out.
    output.size = fileSize;
    output.peChecksumOffset = pe.checksumField();
    return output;
}

void setPeSubsystem(ImageBytes& launcher, uint16_t subsystem) {
    // readHeaders runs its checks first, so a file that fails them is left unchanged.
    launcher.setU16(readHeaders(launcher).subsystemField(), subsystem);
}

}  // namespace pack
