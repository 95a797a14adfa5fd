/*
 * Writes a package's entries, one after another and uncompressed, into a byte sink. The length
 * check runs over the whole list first; then come the magic bytes, each entry, an end marker and a
 * trailer that holds a byte count.
 */
#include "stored_blob_writer.h"

#include <string>

#include "attached/format.h"
#include "little_endian.h"
#include "pack_error.h"

namespace pack {

namespace {

// The zero byte ends the text, so no length is stored in front of it.
void writeText(ByteSink& out, const std::string& text) {
    out.write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
    out.writeByte(0);
}

}  // namespace

void checkStoredLimits(const std::vector<SourceEntry>& entries) {
    // One byte of the buffer is kept for the terminating zero, so 1024 leaves 1023.
    constexpr size_t kLongest = kEntryNameCapacity - 1;
    for (const SourceEntry& entry : entries) {
        if (entry.name.size() > kLongest) {
            throw PackError("name '" + entry.name + "' has " + std::to_string(entry.name.size()) +
                            " bytes; at most " + std::to_string(kLongest) + " fit");
        }
        if (entry.kind == EntryKind::SymbolicLink &&
            (entry.linkTarget.empty() || entry.linkTarget.size() > kLongest)) {
            throw PackError("link target of '" + entry.name + "' has " +
                            std::to_string(entry.linkTarget.size()) + " bytes; 1 to " +
                            std::to_string(kLongest) + " fit");
        }
    }
}

void writeStoredBlob(const std::vector<SourceEntry>& entries, ByteSink& out,
                     ProgressLine& progress) {
    // Checking before the first write means that a refused name leaves the sink untouched.
    checkStoredLimits(entries);
    out.write(std::array{kAttachedMagic0, kAttachedMagic1, kStoredVariant});
    for (const SourceEntry& entry : entries) {
        writeText(out, entry.name);
        if (entry.kind == EntryKind::SymbolicLink) {
            out.writeByte(ENTRY_FLAG_SYMLINK);
            writeText(out, entry.linkTarget);
            continue;
        }
        out.writeByte(entry.executable ? ENTRY_FLAG_EXECUTABLE : 0);
        out.write(littleEndian64(entry.size));
        out.writeFile(entry.contentPath, entry.size, progress);
    }
    out.writeByte(0);  // end marker: an empty name
    // The count is taken before the trailer's own eight bytes are added.
    out.write(littleEndian64(out.written()));
}

}  // namespace pack
