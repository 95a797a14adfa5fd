#pragma once

// What the compressed stream can deliver, decoded independently with the
// same libzstd call pattern (a fresh 131072-byte output per step, the whole
// body as input, a step after a full output even with no input left), so
// that every byte and the point where the stream fails are known in advance.

#include <cstddef>
#include <cstdint>
#include <vector>

struct StreamReference {
    std::vector<uint8_t> bytes;  // everything the steps produced before an error or the end
    bool complete;               // false when the limit cut the decoding short
};

StreamReference decodeLikeTheStream(const uint8_t* body, size_t size, size_t limit);
