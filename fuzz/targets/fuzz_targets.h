#pragma once

// The fuzz targets. Each takes one input of its own layout (described at its
// definition), runs it through launcher code and checks what the launcher
// promises; a broken promise aborts. The outcome is how the launcher would
// have ended: normally, or with one clear error line and status 2.

#include <cstddef>
#include <cstdint>
#include <span>

#include "seams/guarded_run.h"

GuardedOutcome fuzzStoredWalk(const uint8_t* data, size_t size);
GuardedOutcome fuzzCompressedWalk(const uint8_t* data, size_t size);
GuardedOutcome fuzzSpecExpansion(const uint8_t* data, size_t size);
GuardedOutcome fuzzCommandLine(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;  // also the folder of its corpus and known-bad inputs
    GuardedOutcome (*run)(const uint8_t* data, size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"stored_walk", fuzzStoredWalk},
    {"compressed_walk", fuzzCompressedWalk},
    {"spec_expansion", fuzzSpecExpansion},
    {"command_line", fuzzCommandLine},
};
