// The compressed stream allocates its 131072-byte output buffer for every
// input. Through the sanitizer's allocator a block of that size is a mapping
// of its own: mapped, poisoned, unmapped and its shadow released, whose
// flushes across processors took a third of the compressed walk's time. The
// fuzz executables link with --wrap=malloc,--wrap=free: inside a guarded run
// that one size comes from a static block instead, poisoned by hand while it
// is not handed out, so that reads past it or after its release are still
// reported. Every other block, and every allocation outside a guarded run,
// is the sanitizer's as before.

#include <sanitizer/asan_interface.h>  // without the sanitizer its macros do nothing

#include <cstddef>

#include "attached/compressed_stream.h"
#include "seams/guarded_run.h"

namespace {

constexpr size_t kGuardSize = 4096;  // before the block; its end meets the array's redzone

alignas(64) unsigned char streamArena[kGuardSize + kStreamOutputSize];
unsigned char* const streamBlock = streamArena + kGuardSize;
bool streamBlockTaken = false;

[[maybe_unused]] const bool guardPoisoned = [] {
    ASAN_POISON_MEMORY_REGION(streamArena, sizeof streamArena);
    return true;
}();

}  // namespace

extern "C" {

void* __real_malloc(size_t size);
void __real_free(void* block);

void* __wrap_malloc(size_t size) {
    if (size == kStreamOutputSize && !streamBlockTaken && insideGuardedRun()) {
        streamBlockTaken = true;
        ASAN_UNPOISON_MEMORY_REGION(streamBlock, kStreamOutputSize);
        return streamBlock;
    }
    return __real_malloc(size);
}

void __wrap_free(void* block) {
    if (block == streamBlock) {
        streamBlockTaken = false;
        ASAN_POISON_MEMORY_REGION(streamBlock, kStreamOutputSize);
        return;
    }
    __real_free(block);
}

}  // extern "C"
