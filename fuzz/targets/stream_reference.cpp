/*
 * Runs libzstd over a whole body in steps and gathers their output in one static result, until the
 * input is used up, a step fails or a bound is reached.
 */
#include "targets/stream_reference.h"

#include <zstd.h>

#include "seams/zstd_memory_seam.h"

namespace {

constexpr size_t kOutputSize = 131072;
// libzstd fails a call that makes no progress many times over; this bounds
// the oracle itself should it ever not.
constexpr size_t kStepLimit = 1 << 20;

}  // namespace

const StreamReference& decodeLikeTheStream(const uint8_t* body, size_t size, size_t limit) {
    static StreamReference reference;
    static std::vector<uint8_t> output(kOutputSize);
    ZSTD_DCtx* const decoder = createCachedDecoder();
    reference.bytes.clear();
    reference.complete = true;
    ZSTD_inBuffer input{body, size, 0};
    bool filled = false;
    for (size_t step = 0; input.pos < input.size || filled; ++step) {
        // Tested only between steps, so the bytes can pass limit by up to 131071: with limit 1, a
        // full first step leaves 131072.
        if (reference.bytes.size() >= limit || step == kStepLimit) {
            reference.complete = false;
            break;
        }
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        // An error leaves complete true, and what the failing step produced is dropped.
        if (ZSTD_isError(ZSTD_decompressStream(decoder, &out, &input))) {
            break;
        }
        reference.bytes.insert(reference.bytes.end(), output.begin(),
                               output.begin() + static_cast<long>(out.pos));
        filled = out.pos == kOutputSize;
    }
    ZSTD_freeDCtx(decoder);
    return reference;
}
