#pragma once

// What the compressed stream can deliver, decoded independently with the
// same libzstd call pattern (a new decoder, a fresh 131072-byte output per
// step, the whole body as input, a step after a full output even with no
// input left), so that every byte and the point where the stream fails are
// known in advance.
//
// The decoder must be new for every input, as the stream's is: libzstd sizes
// its buffers for the frame's window, and one that an earlier frame with a
// larger window left behind holds more history, so that a match reaching
// back further than the frame's own window decodes where the stream's fails.

#include <cstddef>
#include <cstdint>
#include <vector>

struct StreamReference {
    std::vector<uint8_t> bytes;  // everything the steps produced before an error or the end
    bool complete;               // false when the limit cut the decoding short
};

/// The decoding of body, up to limit bytes. The result is overwritten by the
/// next call: its buffer is kept, so that no input pays for growing it again.
const StreamReference& decodeLikeTheStream(const uint8_t* body, size_t size, size_t limit);
