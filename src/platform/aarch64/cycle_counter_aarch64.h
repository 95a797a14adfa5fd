#pragma once

#include <stdint.h>

/// The generic timer's virtual count (cntvct_el0), which user space may read
/// on every aarch64 Linux.
inline uint64_t readCycleCounter() {
    uint64_t count = 0;
    asm volatile("mrs %0, cntvct_el0" : "=r"(count));
    return count;
}
