#pragma once

// The directories that the stored walk has made below the run directory, by
// their path relative to it, with open descriptors for the ones in use. A
// file is created relative to its directory's descriptor, so the kernel
// resolves one component per file, and a directory is made once: the walk
// never asks the file system whether one exists.
//
// A fixed-capacity hash table and a fixed arena for the paths, no heap. A
// bounded number of descriptors stays open (the most recently opened); a
// directory whose descriptor was closed is opened again from its parent.
// Past the table's capacity directories are still made, then found by
// trying (EEXIST) and opened for the one entry.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

inline constexpr size_t kDirectorySlots = 8192;  // a power of two
inline constexpr size_t kDirectoryPathArena = 256 * 1024;
inline constexpr size_t kOpenDirectoryDescriptors = 32;
/// The mode of the directories that the cache makes.
inline constexpr mode_t kMadeDirectoryMode = 0700;

struct DirectoryCache {
    struct Slot {
        uint32_t pathOffset;
        uint32_t length;  // 0: an empty slot
        uint32_t hash;
        int descriptor;  // -1 while closed
    };
    Slot slots[kDirectorySlots];
    size_t used;
    char paths[kDirectoryPathArena];
    size_t arenaUsed;
    /// Slots whose descriptors are open, oldest first from ringNext.
    uint32_t openSlots[kOpenDirectoryDescriptors];
    size_t openCount;
    size_t ringNext;
    /// A descriptor that the table could not keep: closed at the next call.
    int transient;
    int runDirectory;
};

/// Starts an empty cache for the run directory open as runDirectory.
void startDirectoryCache(DirectoryCache& cache, int runDirectory);

/// A descriptor of the directory path[0, length) below the run directory
/// (the run directory itself for length 0), made with mode 0700 where it is
/// missing. path need not be terminated at length. -1 with errno when a
/// level cannot be made or opened (a file or a link stands there, say). The
/// descriptor stays valid until the next call.
int directoryDescriptor(DirectoryCache& cache, const char* path, size_t length);

/// Closes every descriptor the cache holds.
void closeDirectoryCache(DirectoryCache& cache);
