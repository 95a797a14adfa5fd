/*
 * Serializes entries in the order given: three leading bytes, a record for each entry, an empty
 * name as end marker and a 64-bit trailer. The kind byte after the name decides which fields
 * follow, so the order of writes in each case is the format itself and a reader has to match it.
 */
#include "faithful_blob_writer.h"

#include <array>
#include <string>

#include "attached/format.h"
#include "little_endian.h"
#include "stored_blob_writer.h"

namespace pack {

namespace {

// A zero byte ends the text, so the text must not contain one; an empty entry name would read as
// the end marker.
void writeText(ByteSink& out, const std::string& text) {
    out.write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
    out.writeByte(0);
}

// Stores the low 16 bits, low byte first: 0755 is 0x1ED and goes out as ED 01.
void writeMode(ByteSink& out, unsigned mode) {
    out.write(std::array{static_cast<unsigned char>(mode & 0xFF),
                         static_cast<unsigned char>((mode >> 8) & 0xFF)});
}

// The cast keeps the two's-complement bits, so a time of -1 second goes out as eight FF bytes. The
// nanoseconds follow in four bytes, low byte first.
void writeTime(ByteSink& out, const SourceEntry& entry) {
    out.write(littleEndian64(static_cast<uint64_t>(entry.modifiedSeconds)));
    const uint32_t nanoseconds = entry.modifiedNanoseconds;
    out.write(std::array{static_cast<unsigned char>(nanoseconds & 0xFF),
                         static_cast<unsigned char>((nanoseconds >> 8) & 0xFF),
                         static_cast<unsigned char>((nanoseconds >> 16) & 0xFF),
                         static_cast<unsigned char>((nanoseconds >> 24) & 0xFF)});
}

}  // namespace

void writeFaithfulBlob(const std::vector<SourceEntry>& entries, ByteSink& out,
                       ProgressLine& progress) {
    checkStoredLimits(entries);
    out.write(std::array{kAttachedMagic0, kAttachedMagic1, kFaithfulVariant});
    for (const SourceEntry& entry : entries) {
        writeText(out, entry.name);
        switch (entry.kind) {
            case EntryKind::RegularFile: {
                out.writeByte(kKindRegularFile);
                writeMode(out, entry.mode);
                writeTime(out, entry);
                // File data has no terminator, so its size must come first for a reader to find
                // the next record.
                out.write(littleEndian64(entry.size));
                out.writeFile(entry.contentPath, entry.size, progress);
                break;
            }
            case EntryKind::SymbolicLink:
                out.writeByte(kKindSymbolicLink);
                writeTime(out, entry);
                writeText(out, entry.linkTarget);
                break;
            case EntryKind::Directory:
                out.writeByte(kKindDirectory);
                writeMode(out, entry.mode);
                writeTime(out, entry);
                break;
            // A hard link carries just the name of its target, with no mode or time of its own.
            case EntryKind::HardLink:
                out.writeByte(kKindHardLink);
                writeText(out, entry.linkTarget);
                break;
        }
    }
    out.writeByte(0);  // end marker: an empty name
    // written() is evaluated before this write, so the trailer's value does not include the
    // trailer's own bytes.
    out.write(littleEndian64(out.written()));
}

}  // namespace pack
