#include "run/windows/tree_removal.h"

#include <stddef.h>

#include "platform/win32_removal.h"

namespace {

// A path of 32767 units, the most any Windows path holds, has fewer levels.
constexpr size_t kMostLevels = 16384;

struct OpenDirectory {
    win32::TreeHandle handle;
    unsigned long attributes;
};

// Static: the stack is too deep for the console handler thread's stack.
OpenDirectory openDirectories[kMostLevels];
win32::TreeEntry entry;

bool isDirectoryToEnter(unsigned long attributes) {
    return (attributes & win32::kFileAttributeDirectory) != 0 &&
           (attributes & win32::kFileAttributeReparsePoint) == 0;
}

bool isDotOrDotDot(const win32::TreeEntry& candidate) {
    return candidate.name[0] == '.' &&
           (candidate.nameLength == 1 || (candidate.nameLength == 2 && candidate.name[1] == '.'));
}

/// Deletes what the handle names (a file, a link, an emptied directory) and
/// closes the handle. A read-only file refuses deletion until the attribute
/// is gone.
bool deleteAndClose(win32::TreeHandle handle, unsigned long attributes) {
    if ((attributes & win32::kFileAttributeReadOnly) != 0) {
        unsigned long writable = attributes & ~win32::kFileAttributeReadOnly;
        win32::setTreeAttributes(handle, writable != 0 ? writable : win32::kFileAttributeNormal);
    }
    bool marked = win32::markTreeEntryDeleted(handle);
    win32::closeTreeHandle(handle);
    return marked;
}

}  // namespace

bool removeTree(const WideChar* path) {
    win32::TreeHandle root = nullptr;
    unsigned long rootAttributes = 0;
    if (!win32::openTreeRoot(path, &root, &rootAttributes)) {
        return false;
    }
    if (!isDirectoryToEnter(rootAttributes)) {
        return deleteAndClose(root, rootAttributes);
    }
    bool complete = true;
    size_t depth = 0;
    openDirectories[depth++] = {root, rootAttributes};
    while (depth > 0) {
        const OpenDirectory& directory = openDirectories[depth - 1];
        if (!win32::nextTreeEntry(directory.handle, &entry)) {
            complete = deleteAndClose(directory.handle, directory.attributes) && complete;
            --depth;
            continue;
        }
        if (isDotOrDotDot(entry)) {
            continue;
        }
        if (entry.nameLength > win32::kTreeEntryNameCapacity) {
            complete = false;  // a name longer than any that Windows makes
            continue;
        }
        // The listing says what to ask for; the handle says what was opened,
        // which counts should the entry have changed in between.
        bool listable = isDirectoryToEnter(entry.attributes);
        win32::TreeHandle child = nullptr;
        unsigned long attributes = 0;
        if (!win32::openTreeEntry(directory.handle, entry.name, entry.nameLength, listable, &child,
                                  &attributes)) {
            complete = false;
            continue;
        }
        if (!isDirectoryToEnter(attributes)) {
            complete = deleteAndClose(child, attributes) && complete;
        } else if (listable && depth < kMostLevels) {
            openDirectories[depth++] = {child, attributes};
        } else {
            win32::closeTreeHandle(child);
            complete = false;
        }
    }
    return complete;
}
