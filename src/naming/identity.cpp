/*
 * Expands a 32-bit seed into eight bytes deterministically, so seeds 0 and 1 give the same bytes.
 */
#include "naming/identity.h"

void generateRandomBytes(uint32_t initialState, unsigned char bytes[kRandomByteCount]) {
    uint32_t x = initialState == 0 ? 1u : initialState;
    for (size_t i = 0; i < kRandomByteCount; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<unsigned char>(x & 0xFFu);
    }
}
