#include "attached/directory_cache.h"

#include <errno.h>
#include <string.h>

#include "attached/format.h"
#include "platform/posix_files.h"

namespace {

// FNV-1a: the hash of a path continues that of its parent's path, so one
// pass over a path hashes every level of it.
constexpr uint32_t kHashStart = 2166136261u;
constexpr uint32_t kHashFactor = 16777619u;

// A path below the run directory is shorter than an entry name, and every
// level of it holds at least one character and a separator.
constexpr size_t kLevelCapacity = kEntryNameCapacity / 2;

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
    if (length >= kEntryNameCapacity) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Where each level's path ends, and its hash. A loop instead of recursion
    // keeps the stack small whatever the depth.
    uint16_t ends[kLevelCapacity + 1];
    uint32_t hashes[kLevelCapacity + 1];
    size_t levels = 0;
    uint32_t hash = kHashStart;
    for (size_t i = 0;; ++i) {
        if (i == length || path[i] == '/') {
            ends[levels] = static_cast<uint16_t>(i);
            hashes[levels] = hash;
            if (++levels > kLevelCapacity || i == length) {
                break;
            }
        }
        hash = (hash ^ static_cast<unsigned char>(path[i])) * kHashFactor;
    }
    if (ends[levels - 1] != length) {
        errno = ENAMETOOLONG;  // empty levels, which the name rules refuse before
        return -1;
    }

    // The deepest level that is open already: the walk goes down from there.
    size_t level = levels;
    int parent = cache.runDirectory;
    for (; level > 0; --level) {
        const DirectoryCache::Slot& slot = slotFor(cache, path, ends[level - 1], hashes[level - 1]);
        if (slot.length != 0 && slot.descriptor != -1) {
            parent = slot.descriptor;
            break;
        }
    }
    char name[kEntryNameCapacity];
    for (; level < levels; ++level) {
        const size_t start = level == 0 ? 0 : ends[level - 1] + 1u;
        memcpy(name, path + start, ends[level] - start);
        name[ends[level] - start] = 0;
        DirectoryCache::Slot& slot = slotFor(cache, path, ends[level], hashes[level]);
        const bool made = slot.length != 0;
        if (!made && posix::makeDirectory(parent, name, kMadeDirectoryMode) != 0 &&
            errno != EEXIST) {
            return -1;
        }
        // Never through a link: only a directory of the walk's own is entered.
        const int descriptor = posix::openDirectory(parent, name);
        if (descriptor == -1) {
            return -1;
        }
        // The parent stays open meanwhile: it is the most recently kept
        // descriptor, or the transient one, and keepOpen closes the oldest.
        parent = descriptor;
        if (!made) {
            if (!hasRoomFor(cache, ends[level])) {
                if (cache.transient != -1) {
                    posix::closeDescriptor(cache.transient);  // the parent's, used up
                }
                cache.transient = descriptor;
                continue;
            }
            memcpy(cache.paths + cache.arenaUsed, path, ends[level]);
            slot = {static_cast<uint32_t>(cache.arenaUsed), ends[level], hashes[level], -1};
            cache.arenaUsed += ends[level];
            ++cache.used;
        }
        keepOpen(cache, slot, descriptor);
    }
    return parent;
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
