#pragma once

// CreatedDirectoryMemo: directories known to exist, so that every further
// entry in a known directory costs no directory system call. It only grows;
// its copies live until the process ends. Past its capacity directories are
// still made, just tested again for each entry below them.

#include <stddef.h>
#include <stdlib.h>

#include "attached/format.h"
#include "char_text.h"

template <typename Char>
struct CreatedDirectoryMemo {
    const Char* paths[kDirectoryMemoCapacity];
    size_t lengths[kDirectoryMemoCapacity];
    size_t count;
};

/// Searches the newest entries first: the walk meets the entries of one
/// directory together, so the directory it asks about is nearly always the
/// one remembered last. Each entry is compared by length, then from its end:
/// all of them start with the run directory and siblings differ near the end,
/// so a miss costs a character or two instead of the whole shared prefix. Only
/// the answer matters, not the order of the search.
template <typename Char>
bool memoContains(const CreatedDirectoryMemo<Char>& memo, const Char* path) {
    const size_t length = textLength(path);
    for (size_t i = memo.count; i > 0; --i) {
        if (memo.lengths[i - 1] == length && textEqualsBackwards(memo.paths[i - 1], path, length)) {
            return true;
        }
    }
    return false;
}

/// Keeps an owned copy of path while there is room; a full memo stays as it is.
template <typename Char>
void memoRemember(CreatedDirectoryMemo<Char>& memo, const Char* path) {
    if (memo.count >= kDirectoryMemoCapacity) {
        return;
    }
    const size_t length = textLength(path);
    auto* copy = static_cast<Char*>(malloc((length + 1) * sizeof(Char)));
    if (copy == nullptr) {
        return;  // not remembered: the directory is only tested again later
    }
    for (size_t i = 0; i <= length; ++i) {
        copy[i] = path[i];
    }
    memo.paths[memo.count] = copy;
    memo.lengths[memo.count] = length;
    ++memo.count;
}
