#pragma once

#include <stdint.h>
#include <x86intrin.h>

/// The time-stamp counter (rdtsc).
inline uint64_t readCycleCounter() {
    return __rdtsc();
}
