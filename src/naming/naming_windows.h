#pragma once

#include <stddef.h>

#include "naming/windows_paths.h"
#include "platform/wide_char.h"

/// The run directory of a run of its own: new for every run.
inline constexpr char kPerRunDirectorySpec[] = "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";

/// Expands spec into output (capacity characters, terminator included) with
/// the Windows placeholders. False: the caller reports the spec text through
/// failExpandSpec.
bool expandSpec(WideChar* output, const WideChar* spec, size_t capacity);
