#pragma once

// CreatedDirectoryMemo: directories known to exist, so that every further
// entry in a known directory costs no directory system call. It only grows;
// its copies live until the process ends. Past its capacity directories are
// still made, just tested again for each entry below them.

#include <cstddef>
#include <cstdlib>

#include "attached/format.h"
#include "char_text.h"

template <typename Char>
struct CreatedDirectoryMemo {
    const Char* paths[kDirectoryMemoCapacity];
    size_t count;
};

template <typename Char>
bool memoContains(const CreatedDirectoryMemo<Char>& memo, const Char* path) {
    for (size_t i = 0; i < memo.count; ++i) {
        if (textEquals(memo.paths[i], path)) {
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
    size_t size = (textLength(path) + 1) * sizeof(Char);
    auto* copy = static_cast<Char*>(malloc(size));
    if (copy == nullptr) {
        return;  // not remembered: the directory is only tested again later
    }
    for (size_t i = 0; i * sizeof(Char) < size; ++i) {
        copy[i] = path[i];
    }
    memo.paths[memo.count++] = copy;
}
