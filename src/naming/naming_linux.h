#pragma once

#include <stddef.h>

inline constexpr size_t kPathCapacity = 4096;

/// The run directory of a run of its own: new for every run.
inline constexpr char kPerRunDirectorySpec[] = "{TEMP}/onefile_{PID}_{TIME_US}_{RANDOM}";

/// Expands spec into output (capacity characters, terminator included) with
/// the Linux placeholders. False: the caller reports the spec text.
bool expandSpec(char* output, const char* spec, size_t capacity);

/// The launcher's own path as the kernel's /proc/self/exe link reads, not
/// canonicalised; read once and cached for the life of the process.
const char* ownExecutablePath();
