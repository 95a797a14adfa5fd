#include "attached/directory_cache.h"

#include <errno.h>
#include <string.h>

#include "attached/format.h"
#include "platform/posix_files.h"

namespace {

uint32_t hashOf(const char* path, size_t length) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(path[i])) * 16777619u;
    }
    return hash;
}

/// The slot that holds path, or the empty slot where it would go.
DirectoryCache::Slot& slotFor(DirectoryCache& cache, const char* path, size_t length,
                              uint32_t hash) {
    for (size_t i = hash;; ++i) {
        DirectoryCache::Slot& slot = cache.slots[i & (kDirectorySlots - 1)];
        if (slot.length == 0 || (slot.hash == hash && slot.length == length &&
                                 memcmp(cache.paths + slot.pathOffset, path, length) == 0)) {
            return slot;
        }
    }
}

/// Keeps descriptor open for slot, closing the oldest kept one when all
/// places are taken.
void keepOpen(DirectoryCache& cache, DirectoryCache::Slot& slot, int descriptor) {
    const auto index = static_cast<uint32_t>(&slot - cache.slots);
    if (cache.openCount == kOpenDirectoryDescriptors) {
        DirectoryCache::Slot& oldest = cache.slots[cache.openSlots[cache.ringNext]];
        posix::closeDescriptor(oldest.descriptor);
        oldest.descriptor = -1;
        cache.openSlots[cache.ringNext] = index;
        cache.ringNext = (cache.ringNext + 1) % kOpenDirectoryDescriptors;
    } else {
        cache.openSlots[(cache.ringNext + cache.openCount) % kOpenDirectoryDescriptors] = index;
        ++cache.openCount;
    }
    slot.descriptor = descriptor;
}

/// Whether the table may take one more path of length bytes: it stays at
/// most three quarters full, so that a search always ends soon.
bool hasRoomFor(const DirectoryCache& cache, size_t length) {
    return cache.used + 1 < kDirectorySlots / 4 * 3 &&
           cache.arenaUsed + length <= kDirectoryPathArena;
}

}  // namespace

void startDirectoryCache(DirectoryCache& cache, int runDirectory) {
    memset(cache.slots, 0, sizeof cache.slots);
    cache.used = 0;
    cache.arenaUsed = 0;
    cache.openCount = 0;
    cache.ringNext = 0;
    cache.transient = -1;
    cache.runDirectory = runDirectory;
}

int directoryDescriptor(DirectoryCache& cache, const char* path, size_t length) {
    if (cache.transient != -1) {
        posix::closeDescriptor(cache.transient);
        cache.transient = -1;
    }
    if (length == 0) {
        return cache.runDirectory;
    }
    const uint32_t hash = hashOf(path, length);
    DirectoryCache::Slot* slot = &slotFor(cache, path, length, hash);
    if (slot->length != 0 && slot->descriptor != -1) {
        return slot->descriptor;
    }
    const bool made = slot->length != 0;

    // The parent first; its descriptor stays valid while this level is
    // made and opened, as nothing else is kept meanwhile.
    size_t parentLength = length;
    while (parentLength > 0 && path[parentLength - 1] != '/') {
        --parentLength;
    }
    const size_t nameStart = parentLength;
    parentLength = parentLength > 0 ? parentLength - 1 : 0;
    const int parent = directoryDescriptor(cache, path, parentLength);
    if (parent == -1) {
        return -1;
    }
    char name[kEntryNameCapacity];
    memcpy(name, path + nameStart, length - nameStart);
    name[length - nameStart] = 0;
    if (!made && posix::makeDirectory(parent, name, kMadeDirectoryMode) != 0 && errno != EEXIST) {
        return -1;
    }
    // Never through a link: only a directory of the walk's own is entered.
    const int descriptor = posix::openDirectory(parent, name);
    if (descriptor == -1) {
        return -1;
    }
    // The parent's recursion may have filled the slot searched for above.
    slot = &slotFor(cache, path, length, hash);
    if (slot->length == 0) {
        if (!hasRoomFor(cache, length)) {
            if (cache.transient != -1) {
                posix::closeDescriptor(cache.transient);  // the parent's, used up
            }
            cache.transient = descriptor;
            return descriptor;
        }
        memcpy(cache.paths + cache.arenaUsed, path, length);
        *slot = {static_cast<uint32_t>(cache.arenaUsed), static_cast<uint32_t>(length), hash, -1};
        cache.arenaUsed += length;
        ++cache.used;
    }
    keepOpen(cache, *slot, descriptor);
    return descriptor;
}

void closeDirectoryCache(DirectoryCache& cache) {
    for (size_t i = 0; i < cache.openCount; ++i) {
        DirectoryCache::Slot& slot =
            cache.slots[cache.openSlots[(cache.ringNext + i) % kOpenDirectoryDescriptors]];
        posix::closeDescriptor(slot.descriptor);
        slot.descriptor = -1;
    }
    cache.openCount = 0;
    if (cache.transient != -1) {
        posix::closeDescriptor(cache.transient);
        cache.transient = -1;
    }
}
