#pragma once

// Memory for libzstd's decoders under the fuzzer. A frame may ask for a
// window of up to 128 MiB; through the sanitizer's allocator each such buffer
// costs a fresh mapping and tens of megabytes of shadow poisoning, in the
// stream and again in the oracle, for every input. libzstd is not
// instrumented, so nothing is checked in that memory anyway. The fuzz
// executables link with --wrap=ZSTD_createDCtx: every decoder, the stream's
// included, takes its memory from a small cache of mappings instead. A
// decoder is still new for each input; only the pages are reused.

#include <zstd.h>

/// A decoder with default parameters whose memory comes from the cache.
ZSTD_DCtx* createCachedDecoder();
