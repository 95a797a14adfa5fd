#include "targets/stream_reference.h"

#include <zstd.h>

namespace {

constexpr size_t kOutputSize = 131072;
// libzstd fails a call that makes no progress many times over; this bounds
// the oracle itself should it ever not.
constexpr size_t kStepLimit = 1 << 20;

}  // namespace

StreamReference decodeLikeTheStream(const uint8_t* body, size_t size, size_t limit) {
    // One decoder and buffer for every input: the fuzzer calls this often.
    static ZSTD_DCtx* const decoder = ZSTD_createDCtx();
    static std::vector<uint8_t> output(kOutputSize);
    ZSTD_DCtx_reset(decoder, ZSTD_reset_session_only);
    StreamReference reference{{}, true};
    ZSTD_inBuffer input{body, size, 0};
    bool filled = false;
    for (size_t step = 0; input.pos < input.size || filled; ++step) {
        if (reference.bytes.size() >= limit || step == kStepLimit) {
            reference.complete = false;
            break;
        }
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        if (ZSTD_isError(ZSTD_decompressStream(decoder, &out, &input))) {
            break;
        }
        reference.bytes.insert(reference.bytes.end(), output.begin(),
                               output.begin() + static_cast<long>(out.pos));
        filled = out.pos == kOutputSize;
    }
    return reference;
}
