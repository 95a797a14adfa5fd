/*
 * Turns a source directory into attached data in one of three variants. scanPackage builds the
 * checked entry list with the entry point in front, and the writing, measuring and counting
 * functions work from that list, so it must come from the same request. packBlob chains the steps
 * into a staged file and commits it last, so a failure on the way leaves the requested output as
 * it was.
 */
#include "blob_packing.h"

#include <sys/stat.h>

#include <stdexcept>

#include "entry_check.h"
#include "faithful_blob_writer.h"
#include "pack_error.h"
#include "source_tree.h"
#include "staged_output.h"
#include "stored_blob_writer.h"

namespace pack {

namespace {

constexpr mode_t kBlobMode = 0644;

// The stored variants keep symbolic links as entries, so the entry point itself may be one here.
// The kinds are tested before the executable bit, so that the message names the real cause.
void checkStoredEntryPoint(const SourceEntry& entry) {
    if (entry.kind == EntryKind::SymbolicLink) {
        throw PackError("entry '" + entry.name +
                        "' is a symbolic link; name the executable it points to");
    }
    if (entry.kind == EntryKind::Directory) {
        throw PackError("entry '" + entry.name + "' is a directory");
    }
    if (!entry.executable) {
        throw PackError("entry '" + entry.name + "' is not executable");
    }
}

/// A setuid or setgid program runs with its owner's rights: whoever unpacks
/// the package owns it, so the bits mean something else there than where
/// the tree was made. They are kept only when asked for.
void dropSetuidBits(std::vector<SourceEntry>& entries, bool keep) {
    for (SourceEntry& entry : entries) {
        const unsigned bits = entry.mode & (S_ISUID | S_ISGID);
        // A hard link is passed over because it carries no mode of its own in the blob; the entry
        // it names is handled in its own turn.
        if (bits == 0 || keep || entry.kind == EntryKind::HardLink) {
            continue;
        }
        warn("'" + entry.name + "' is " +
             (bits == S_ISUID   ? "setuid"
              : bits == S_ISGID ? "setgid"
                                : "setuid and setgid") +
             "; packed without that bit (--keep-setuid keeps it)");
        // Clears just the two bits: 04755 becomes 0755, and a sticky bit would stay.
        entry.mode &= ~bits;
    }
}

}  // namespace

std::vector<SourceEntry> scanPackage(const BlobRequest& request) {
    const std::string entryName = normalisedEntryName(request.entry);
    // True for the faithful variant too, which shares the link handling and the limits of the
    // stored one.
    const bool stored = request.variant != Variant::Compressed;
    const bool faithful = request.variant == Variant::Faithful;
    std::vector<SourceEntry> entries =
        scanSourceTree(request.sourceDirectory,
                       stored ? LinkHandling::KeepAsLinks : LinkHandling::FollowInsideTree,
                       faithful ? DirectoryHandling::AsEntries : DirectoryHandling::ContentsOnly);
    // The checks below take entries.front() for the entry point, so this has to come before them.
    putEntryFirst(entries, entryName);
    if (stored) {
        checkStoredEntryPoint(entries.front());
        checkStoredLimits(entries);
    } else {
        checkCompressedNames(entries);
    }
    if (request.entryArchitecture) {
        checkLinuxEntry(entries.front(), *request.entryArchitecture);
    }
    if (faithful) {
        // Hard links are marked first because dropSetuidBits skips them; in the other order each
        // further name of a setuid file would draw its own warning.
        markHardLinks(entries);
        dropSetuidBits(entries, request.keepSetuid);
    }
    return entries;
}

void writeBlob(const std::vector<SourceEntry>& entries, const BlobRequest& request, ByteSink& out,
               ProgressLine& progress) {
    switch (request.variant) {
        case Variant::Faithful:
            writeFaithfulBlob(entries, out, progress);
            return;
        case Variant::Stored:
            writeStoredBlob(entries, out, progress);
            return;
        case Variant::Compressed:
            writeCompressedBlob(entries, request.level, out, progress);
            return;
    }
}

uint64_t storedBlobLength(const std::vector<SourceEntry>& entries, const BlobRequest& request) {
    if (request.variant == Variant::Compressed) {
        throw std::logic_error("the compressed variant's length is known once it is written");
    }
    // The length comes from running the real writer into a sink that counts, so it follows any
    // change to the format by itself.
    CountingSink counter;
    ProgressLine silent;
    writeBlob(entries, request, counter, silent);
    return counter.written();
}

ContentTotals contentTotals(const std::vector<SourceEntry>& entries) {
    ContentTotals totals;
    for (const SourceEntry& entry : entries) {
        // Hard links add nothing here, since their content is packed once, under the entry they
        // name.
        if (entry.kind == EntryKind::RegularFile) {
            ++totals.files;
            totals.bytes += entry.size;
        }
    }
    return totals;
}

void packBlob(const BlobRequest& request) {
    const std::vector<SourceEntry> entries = scanPackage(request);
    const ContentTotals totals = contentTotals(entries);
    // Staging starts after the scan, so input that fails a check never gets as far as an output
    // file.
    StagedOutput staged(request.output);
    ByteWriter writer(staged.stagingPath());
    {
        // The block ends the progress line's life before the file is closed and committed.
        ProgressLine progress(totals.files, totals.bytes, request.progressDescriptor);
        writeBlob(entries, request, writer, progress);
    }
    writer.close();
    staged.commit(kBlobMode);
}

}  // namespace pack
