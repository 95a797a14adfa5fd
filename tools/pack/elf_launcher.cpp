/*
 * Grows a 64-bit ELF launcher so that its last loadable segment holds the package record followed
 * by the attached data. The headers are parsed, the record's section and segment are located and
 * shown to be free to grow, and the new offsets are chosen. The layout step then patches the
 * headers, moves the sections that are not loaded behind the data and puts a new section header
 * table at the end. Its result is a list of pieces at file offsets, in which the attached data is
 * only a marked place. The same layout rules are checked on the planned headers and, through a
 * separate entry point, on a launcher's own.
 */
#include "elf_launcher.h"

#include <algorithm>
#include <string>
#include <vector>

#include "attached/package_settings.h"
#include "pack_error.h"

namespace pack {

namespace {

constexpr uint32_t kLoadSegment = 1;    // PT_LOAD
constexpr uint32_t kPhdrSegment = 6;    // PT_PHDR
constexpr uint32_t kNoBitsSection = 8;  // SHT_NOBITS
constexpr uint32_t kNullSection = 0;    // SHT_NULL
constexpr uint64_t kAllocFlag = 2;      // SHF_ALLOC
constexpr uint64_t kHeaderSize = 64;    // Elf64_Ehdr
constexpr uint64_t kMachineAt = 18;     // e_machine
constexpr uint64_t kProgramHeaderSize = 56;
constexpr uint64_t kSectionHeaderSize = 64;
constexpr uint64_t kHugePage = 2 * 1024 * 1024;
constexpr uint64_t kDataAlignment = 16;

// readHeaders fills this by position, so the order of the fields must stay that of the ELF64
// program header.
struct ProgramHeader {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint64_t offset = 0;
    uint64_t vaddr = 0;
    uint64_t paddr = 0;
    uint64_t filesz = 0;
    uint64_t memsz = 0;
    uint64_t align = 0;
};

// The order of the fields is that of the ELF64 section header; readHeaders fills them by position.
struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t addr = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint64_t addralign = 0;
    uint64_t entsize = 0;

    // A section without bits, such as .bss, has an offset and a size but takes no room in the
    // file, so its range must not be checked or copied.
    bool hasFileBytes() const { return type != kNoBitsSection && type != kNullSection; }
};

// sectionNames runs parallel to sections, so one index serves both. The two record indexes mean
// nothing until locateRecord or checkElfLauncher has set them.
struct ElfHeaders {
    uint64_t phoff = 0;
    uint64_t shoff = 0;
    uint16_t shstrndx = 0;
    std::vector<ProgramHeader> segments;
    std::vector<SectionHeader> sections;
    std::vector<std::string> sectionNames;
    size_t recordSection = 0;
    size_t recordSegment = 0;
};

ElfHeaders readHeaders(const ImageBytes& file) {
    const auto ident = file.range(0, 16);
    // The literal is split because "\x7fELF" would take the E as another hex digit. Bytes 4 and 5
    // of the identification give the class, 2 for 64-bit, and the byte order, 1 for little-endian.
    if (!std::ranges::equal(ident.first(4), std::string_view("\x7f"
                                                             "ELF")) ||
        ident[4] != 2 || ident[5] != 1) {
        file.fail("it is not a 64-bit little-endian ELF file");
    }
    // The loops below step through the tables by these fixed sizes, so any other entry size would
    // misread every header after the first.
    if (file.u16(54) != kProgramHeaderSize || file.u16(58) != kSectionHeaderSize) {
        file.fail("its program or section headers have an unknown size");
    }
    ElfHeaders elf;
    elf.phoff = file.u64(32);
    elf.shoff = file.u64(40);
    elf.shstrndx = file.u16(62);
    const uint16_t phnum = file.u16(56);
    const uint16_t shnum = file.u16(60);
    // The name table's index is used below without another test. A count of 0 also stands for the
    // extended numbering of files with very many sections, which is refused here too.
    if (shnum == 0 || elf.shstrndx >= shnum) {
        file.fail("it has no section header table");
    }
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t at = elf.phoff + i * kProgramHeaderSize;
        elf.segments.push_back({file.u32(at), file.u32(at + 4), file.u64(at + 8), file.u64(at + 16),
                                file.u64(at + 24), file.u64(at + 32), file.u64(at + 40),
                                file.u64(at + 48)});
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t at = elf.shoff + i * kSectionHeaderSize;
        elf.sections.push_back({file.u32(at), file.u32(at + 4), file.u64(at + 8), file.u64(at + 16),
                                file.u64(at + 24), file.u64(at + 32), file.u32(at + 40),
                                file.u32(at + 44), file.u64(at + 48), file.u64(at + 56)});
    }
    const SectionHeader& names = elf.sections[elf.shstrndx];
    const auto table = file.range(names.offset, names.size);
    for (const SectionHeader& section : elf.sections) {
        // The offset must be tested first, because subspan past the end of the table is undefined
        // behaviour.
        if (section.name >= table.size()) {
            file.fail("a section name lies outside the section name table");
        }
        const auto rest = table.subspan(section.name);
        const auto end = std::ranges::find(rest, 0);
        if (end == rest.end()) {
            file.fail("a section name has no terminator");
        }
        elf.sectionNames.emplace_back(rest.begin(), end);
    }
    return elf;
}

/// Finds the record's section and segment and checks that growing them
/// disturbs nothing: the segment holds the section alone and comes last in
/// memory and among the loaded bytes of the file.
void locateRecord(const ImageBytes& file, ElfHeaders& elf) {
    const auto named = std::ranges::find(elf.sectionNames, kPackageSettingsSection);
    if (named == elf.sectionNames.end()) {
        file.fail("it has no section " + std::string(kPackageSettingsSection));
    }
    elf.recordSection = static_cast<size_t>(named - elf.sectionNames.begin());
    const SectionHeader& record = elf.sections[elf.recordSection];
    // Offset and address must both match, so the segment begins exactly where the section does.
    const auto segment = std::ranges::find_if(elf.segments, [&](const ProgramHeader& s) {
        return s.type == kLoadSegment && s.offset == record.offset && s.vaddr == record.addr;
    });
    // Equal sizes show that the segment holds nothing but the record and has no zero-filled tail.
    // The test for a missing segment comes before the segment is read through.
    if (!record.hasFileBytes() || (record.flags & kAllocFlag) == 0 ||
        segment == elf.segments.end() || segment->filesz != record.size ||
        segment->memsz != record.size) {
        file.fail("its section " + std::string(kPackageSettingsSection) +
                  " is not alone in a loadable segment");
    }
    elf.recordSegment = static_cast<size_t>(segment - elf.segments.begin());
    for (size_t i = 0; i < elf.segments.size(); ++i) {
        const ProgramHeader& other = elf.segments[i];
        // File ranges count for every segment, addresses only for loadable ones. Take a record at
        // offset 0x5000 and address 0x405000: a loadable segment at 0x4000 and 0x404000 with 0x200
        // file bytes and 0x1800 bytes of memory ends at 0x4200 in the file but at 0x405800 in
        // memory, so it is refused.
        const bool endsBefore =
            other.offset + other.filesz <= segment->offset &&
            (other.type != kLoadSegment || other.vaddr + other.memsz <= segment->vaddr);
        // Segments with both sizes 0, such as the usual stack marker, occupy nothing and may have
        // any offset.
        if (i != elf.recordSegment && other.filesz + other.memsz > 0 && !endsBefore) {
            file.fail("its segment of " + std::string(kPackageSettingsSection) +
                      " is not the last one");
        }
    }
    for (size_t i = 0; i < elf.sections.size(); ++i) {
        const SectionHeader& other = elf.sections[i];
        // The layout carries over the bytes before the segment, the record and the sections that
        // are not loaded. A loaded section behind the record would be left out of the output.
        if (i != elf.recordSection && (other.flags & kAllocFlag) != 0 && other.hasFileBytes() &&
            other.offset + other.size > segment->offset) {
            file.fail("a loaded section lies behind " + std::string(kPackageSettingsSection));
        }
    }
}

// Looks at headers only, not at contents. recordSection and recordSegment must be set, as the last
// test compares the two.
void checkLayout(const ElfHeaders& elf, uint64_t fileSize) {
    auto fail = [](const std::string& what) {
        throw PackError("the launcher written would break an ELF rule: " + what);
    };
    auto inFile = [&](uint64_t offset, uint64_t size) {
        // Written as a subtraction because offset + size could wrap around. With a file of 100
        // bytes, offset 90 and size 20, it compares 20 with 10 and fails; the first test keeps the
        // subtraction from going below zero.
        return offset <= fileSize && size <= fileSize - offset;
    };
    if (!inFile(elf.phoff, elf.segments.size() * kProgramHeaderSize) ||
        !inFile(elf.shoff, elf.sections.size() * kSectionHeaderSize)) {
        fail("a header table lies outside the file");
    }
    uint64_t previousEnd = 0;
    for (const ProgramHeader& segment : elf.segments) {
        if (!inFile(segment.offset, segment.filesz)) {
            fail("a segment lies outside the file");
        }
        if (segment.type == kPhdrSegment &&
            (segment.offset != elf.phoff ||
             segment.filesz != elf.segments.size() * kProgramHeaderSize)) {
            fail("the program header segment does not cover the program headers");
        }
        if (segment.type != kLoadSegment) {
            continue;
        }
        if (segment.filesz > segment.memsz) {
            fail("a segment holds more file bytes than memory");
        }
        // The loader maps whole pages, so offset and address must agree within the alignment. The
        // unsigned difference may wrap, which does no harm for a power of two: offset 0x1000 and
        // address 0x401000 with alignment 0x1000 leave 0.
        if (segment.align > 1 && (segment.offset - segment.vaddr) % segment.align != 0) {
            fail("a segment's offset and address differ modulo its alignment");
        }
        // ELF wants loadable segments in ascending address order, so comparing with the previous
        // end finds both overlap and disorder.
        if (segment.vaddr < previousEnd) {
            fail("loadable segments overlap or are out of order");
        }
        previousEnd = segment.vaddr + segment.memsz;
    }
    for (const SectionHeader& section : elf.sections) {
        if (section.hasFileBytes() && !inFile(section.offset, section.size)) {
            fail("a section lies outside the file");
        }
    }
    const SectionHeader& record = elf.sections[elf.recordSection];
    const ProgramHeader& segment = elf.segments[elf.recordSegment];
    if (record.offset != segment.offset || record.size != segment.filesz) {
        fail("the section " + std::string(kPackageSettingsSection) + " does not cover its segment");
    }
}

// Writes only the fields that the layout can change. Type, flags and addresses keep the bytes they
// have in the launcher.
void writeProgramHeader(ImageBytes& file, uint64_t at, const ProgramHeader& segment) {
    file.setU64(at + 8, segment.offset);
    file.setU64(at + 32, segment.filesz);
    file.setU64(at + 40, segment.memsz);
    file.setU64(at + 48, segment.align);
}

// The widths add up to 64 bytes for each section, and the order must match what readHeaders reads.
std::vector<unsigned char> sectionHeaderTable(const std::vector<SectionHeader>& sections) {
    std::vector<unsigned char> table;
    for (const SectionHeader& s : sections) {
        appendLittleEndian(table, s.name, 4);
        appendLittleEndian(table, s.type, 4);
        appendLittleEndian(table, s.flags, 8);
        appendLittleEndian(table, s.addr, 8);
        appendLittleEndian(table, s.offset, 8);
        appendLittleEndian(table, s.size, 8);
        appendLittleEndian(table, s.link, 4);
        appendLittleEndian(table, s.info, 4);
        appendLittleEndian(table, s.addralign, 8);
        appendLittleEndian(table, s.entsize, 8);
    }
    return table;
}

/// Where the record's segment goes in the file, and where the attached data
/// starts in it.
struct DataPlacement {
    uint64_t segmentOffset = 0;
    uint64_t dataStart = 0;  ///< from the segment's start
};

// With huge pages, take offset 0x4000, address 0x405000 and a record of 0x100 bytes. The
// difference 0x401000 modulo 2 MiB is 0x1000, so the segment moves to 0x5000. The data starts at
// address 0x600000, which is 0x1FB000 into the segment and 0x200000 in the file. The offset only
// moves forward, by less than 2 MiB, so the segment never runs into the bytes before it.
DataPlacement placeData(const ProgramHeader& segment, const SectionHeader& record,
                        bool hugePageAlignment) {
    if (!hugePageAlignment) {
        return {segment.offset, alignUp(record.size, kDataAlignment)};
    }
    // The segment's offset matches its address modulo 2 MiB, so that a data
    // start on a 2 MiB address is on a 2 MiB file offset too.
    return {segment.offset + (segment.vaddr - segment.offset) % kHugePage,
            alignUp(segment.vaddr + record.size, kHugePage) - segment.vaddr};
}

}  // namespace

// Uses the same placeData as layOutElfLauncher, so both give the same offset for the same flag.
// The length of the data plays no part in it.
uint64_t elfAttachedDataOffset(const ImageBytes& launcher, bool hugePageAlignment) {
    ElfHeaders elf = readHeaders(launcher);
    locateRecord(launcher, elf);
    const DataPlacement placement = placeData(elf.segments[elf.recordSegment],
                                              elf.sections[elf.recordSection], hugePageAlignment);
    return placement.segmentOffset + placement.dataStart;
}

void requireElfMachine(const ImageBytes& launcher, Architecture architecture) {
    // Called for its checks alone: the machine field means something only once the file is known
    // to be ELF.
    readHeaders(launcher);
    const uint16_t machine = launcher.u16(kMachineAt);
    if (machine == elfMachine(architecture)) {
        return;
    }
    launcher.fail("it is a program for " + elfMachineName(machine) + ", not " +
                  architectureName(architecture));
}

RecordLocation findElfPackageRecord(const ImageBytes& launcher) {
    ElfHeaders elf = readHeaders(launcher);
    locateRecord(launcher, elf);
    const SectionHeader& record = elf.sections[elf.recordSection];
    return {record.offset, record.size};
}

// Takes the launcher by value because it patches the headers and the record in its own copy, from
// which the pieces are then cut.
LauncherOutput layOutElfLauncher(ImageBytes launcher, uint64_t attachedDataLength,
                                 uint64_t attachedDataChecksum, bool hugePageAlignment) {
    ElfHeaders elf = readHeaders(launcher);
    locateRecord(launcher, elf);
    // A copy, not a reference: the section header is overwritten further down, while the record's
    // old offset and size are still needed to find its bytes in the input.
    const SectionHeader original = elf.sections[elf.recordSection];
    ProgramHeader& segment = elf.segments[elf.recordSegment];
    // The end of the part that is carried over unmoved, so it must be saved before the segment's
    // offset changes.
    const uint64_t headOfFile = segment.offset;

    const DataPlacement placement = placeData(segment, original, hugePageAlignment);
    const uint64_t segmentOffset = placement.segmentOffset;
    const uint64_t dataStart = placement.dataStart;
    if (hugePageAlignment) {
        // The alignment is only ever raised. placeData has already made offset and address agree
        // modulo 2 MiB, as checkLayout will demand.
        segment.align = std::max(segment.align, kHugePage);
    }
    segment.offset = segmentOffset;
    // File size and memory size are equal, so the attached data is mapped along with the record
    // and no zero-filled tail follows.
    segment.filesz = segment.memsz = dataStart + attachedDataLength;
    writeProgramHeader(launcher, elf.phoff + elf.recordSegment * kProgramHeaderSize, segment);

    // The sections that are not loaded follow the data in their old order.
    std::vector<OutputPiece> tail;
    uint64_t position = segmentOffset + dataStart + attachedDataLength;
    std::vector<size_t> byOffset;
    for (size_t i = 0; i < elf.sections.size(); ++i) {
        const SectionHeader& section = elf.sections[i];
        // Empty sections get no piece and keep their old offset.
        if (section.hasFileBytes() && (section.flags & kAllocFlag) == 0 && section.size > 0) {
            byOffset.push_back(i);
        }
    }
    // Sorts indexes and not the sections themselves, because links between sections and the name
    // table's index refer to their positions.
    std::ranges::sort(byOffset, {}, [&](size_t i) { return elf.sections[i].offset; });
    for (size_t i : byOffset) {
        SectionHeader& section = elf.sections[i];
        // The bytes must be fetched with the old offset, before the header receives the new one.
        const auto bytes = launcher.range(section.offset, section.size);
        position = alignUp(position, section.addralign);
        tail.push_back({position, {bytes.begin(), bytes.end()}, false});
        section.offset = position;
        position += section.size;
    }
    SectionHeader& recordSection = elf.sections[elf.recordSection];
    recordSection.offset = segmentOffset;
    // The section grows with its segment and so covers the attached data too; checkLayout requires
    // the two to be equal.
    recordSection.size = segment.filesz;

    elf.shoff = alignUp(position, 8);
    // The ELF header's field for the section table's offset. The number of sections and their
    // order stay the same, so its count and name index still hold.
    launcher.setU64(40, elf.shoff);
    tail.push_back({elf.shoff, sectionHeaderTable(elf.sections), false});
    LauncherOutput output;
    output.size = elf.shoff + elf.sections.size() * kSectionHeaderSize;
    checkLayout(elf, output.size);

    const RecordLocation record{original.offset, original.size};
    // Works on the record at its old place in the launcher, so it must come before the record's
    // bytes are copied into a piece. It also needs the final output size.
    placeAttachedData(launcher, record,
                      {dataStart, attachedDataLength, attachedDataChecksum, output.size});
    const auto head = launcher.range(0, headOfFile);
    const auto recordBytes = launcher.range(record.fileOffset, record.size);
    // The pieces go in by ascending offset and may leave gaps, such as the padding between the
    // record and the data. This first one carries the ELF header and program header patched above.
    output.pieces.push_back({0, {head.begin(), head.end()}, false});
    output.pieces.push_back({segmentOffset, {recordBytes.begin(), recordBytes.end()}, false});
    // Holds no bytes: the flag marks where the attached data goes.
    output.pieces.push_back({segmentOffset + dataStart, {}, true});
    output.pieces.insert(output.pieces.end(), tail.begin(), tail.end());
    return output;
}

// Asks less than locateRecord: a loaded segment with the section's offset is enough here, and
// checkLayout then compares their sizes. The file's size is passed separately and is what the
// header ranges are measured against.
void checkElfLauncher(const ImageBytes& launcher, uint64_t fileSize) {
    ElfHeaders elf = readHeaders(launcher);
    const auto named = std::ranges::find(elf.sectionNames, kPackageSettingsSection);
    if (named == elf.sectionNames.end()) {
        launcher.fail("it has no section " + std::string(kPackageSettingsSection));
    }
    elf.recordSection = static_cast<size_t>(named - elf.sectionNames.begin());
    const SectionHeader& record = elf.sections[elf.recordSection];
    const auto segment = std::ranges::find_if(elf.segments, [&](const ProgramHeader& s) {
        return s.type == kLoadSegment && s.offset == record.offset;
    });
    if (segment == elf.segments.end()) {
        launcher.fail("its section " + std::string(kPackageSettingsSection) + " is not loaded");
    }
    elf.recordSegment = static_cast<size_t>(segment - elf.segments.begin());
    checkLayout(elf, fileSize);
}

}  // namespace pack
