#include "blob_packing.h"

#include <sys/stat.h>

#include <cstdio>

#include "faithful_blob_writer.h"
#include "pack_error.h"
#include "source_tree.h"
#include "staged_output.h"
#include "stored_blob_writer.h"

namespace pack {

namespace {

constexpr mode_t kBlobMode = 0644;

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
        if (bits == 0 || keep || entry.kind == EntryKind::HardLink) {
            continue;
        }
        std::fprintf(stderr,
                     "onefile-pack: warning: '%s' is %s; packed without that bit "
                     "(--keep-setuid keeps it)\n",
                     entry.name.c_str(),
                     bits == S_ISUID   ? "setuid"
                     : bits == S_ISGID ? "setgid"
                                       : "setuid and setgid");
        entry.mode &= ~bits;
    }
}

}  // namespace

void packBlob(const BlobRequest& request) {
    checkRelativeName(request.entry);
    const bool stored = request.variant != Variant::Compressed;
    const bool faithful = request.variant == Variant::Faithful;
    std::vector<SourceEntry> entries =
        scanSourceTree(request.sourceDirectory,
                       stored ? LinkHandling::KeepAsLinks : LinkHandling::FollowInsideTree,
                       faithful ? DirectoryHandling::AsEntries : DirectoryHandling::ContentsOnly);
    putEntryFirst(entries, request.entry);
    if (stored) {
        checkStoredEntryPoint(entries.front());
        checkStoredLimits(entries);
    } else {
        checkCompressedNames(entries);
    }
    if (faithful) {
        markHardLinks(entries);
        dropSetuidBits(entries, request.keepSetuid);
    }

    StagedOutput staged(request.output);
    ByteWriter writer(staged.stagingPath());
    if (faithful) {
        writeFaithfulBlob(entries, writer);
    } else if (stored) {
        writeStoredBlob(entries, writer);
    } else {
        writeCompressedBlob(entries, request.level, writer);
    }
    writer.close();
    staged.commit(kBlobMode);
}

}  // namespace pack
