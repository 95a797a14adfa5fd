#include "seams/zstd_memory_seam.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createDCtx_advanced
#include <sys/mman.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Each block starts with its capacity; the rest stays 64-byte aligned.
constexpr size_t kHeaderSize = 64;
constexpr size_t kPageSize = 4096;
constexpr size_t kCachedBlocks = 8;

struct Block {
    void* start;
    size_t capacity;  // bytes after the header
};

Block cachedBlocks[kCachedBlocks];
size_t cachedCount = 0;

void* mapBlock(size_t size) {
    const size_t length = (kHeaderSize + size + kPageSize - 1) / kPageSize * kPageSize;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return nullptr;
    }
    *static_cast<size_t*>(start) = length - kHeaderSize;
    return start;
}

/// The smallest cached block that holds size bytes, taken out of the cache.
void* takeCachedBlock(size_t size) {
    size_t best = cachedCount;
    for (size_t i = 0; i < cachedCount; ++i) {
        if (cachedBlocks[i].capacity >= size &&
            (best == cachedCount || cachedBlocks[i].capacity < cachedBlocks[best].capacity)) {
            best = i;
        }
    }
    if (best == cachedCount) {
        return nullptr;
    }
    void* start = cachedBlocks[best].start;
    cachedBlocks[best] = cachedBlocks[--cachedCount];
    return start;
}

void* allocate(void*, size_t size) {
    void* start = takeCachedBlock(size);
    if (start == nullptr) {
        start = mapBlock(size);
    }
    return start == nullptr ? nullptr : static_cast<char*>(start) + kHeaderSize;
}

/// Keeps the block for later decoders; when the cache is full, the smallest
/// of the cached ones and this goes back to the system.
void release(void*, void* address) {
    if (address == nullptr) {
        return;
    }
    Block block{static_cast<char*>(address) - kHeaderSize, 0};
    block.capacity = *static_cast<size_t*>(block.start);
    if (cachedCount == kCachedBlocks) {
        size_t smallest = 0;
        for (size_t i = 1; i < cachedCount; ++i) {
            if (cachedBlocks[i].capacity < cachedBlocks[smallest].capacity) {
                smallest = i;
            }
        }
        if (cachedBlocks[smallest].capacity >= block.capacity) {
            munmap(block.start, block.capacity + kHeaderSize);
            return;
        }
        munmap(cachedBlocks[smallest].start, cachedBlocks[smallest].capacity + kHeaderSize);
        cachedBlocks[smallest] = block;
        return;
    }
    cachedBlocks[cachedCount++] = block;
}

}  // namespace

ZSTD_DCtx* createCachedDecoder() {
    return ZSTD_createDCtx_advanced({allocate, release, nullptr});
}

extern "C" ZSTD_DCtx* __wrap_ZSTD_createDCtx() {
    return createCachedDecoder();
}
