#include "blob_packing.h"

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
    if (!entry.executable) {
        throw PackError("entry '" + entry.name + "' is not executable");
    }
}

}  // namespace

void packBlob(const BlobRequest& request) {
    checkRelativeName(request.entry);
    const bool stored = request.variant == Variant::Stored;
    std::vector<SourceEntry> entries =
        scanSourceTree(request.sourceDirectory,
                       stored ? LinkHandling::KeepAsLinks : LinkHandling::FollowInsideTree);
    putEntryFirst(entries, request.entry);
    if (stored) {
        checkStoredEntryPoint(entries.front());
        checkStoredLimits(entries);
    } else {
        checkCompressedNames(entries);
    }

    StagedOutput staged(request.output);
    ByteWriter writer(staged.stagingPath());
    if (stored) {
        writeStoredBlob(entries, writer);
    } else {
        writeCompressedBlob(entries, request.level, writer);
    }
    writer.close();
    staged.commit(kBlobMode);
}

}  // namespace pack
