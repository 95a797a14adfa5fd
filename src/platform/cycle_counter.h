#pragma once

// The processor's free-running counter, read where /dev/urandom cannot
// deliver: it mixes into the seed of the run identity's random text. Only
// its low bits changing from run to run matter, not its rate.
//
// The compiler's target picks the one architecture-specific read.

#if defined(__x86_64__)
#include "platform/x86_64/cycle_counter_x86_64.h"
#elif defined(__aarch64__)
#include "platform/aarch64/cycle_counter_aarch64.h"
#else
#error "no cycle counter for this architecture: add one in platform/<architecture>/"
#endif
