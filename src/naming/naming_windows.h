#pragma once

#include <stddef.h>

#include "naming/windows_paths.h"
#include "platform/wide_char.h"

/// Expands spec into output (capacity characters, terminator included) with
/// the Windows placeholders. False: the caller reports the spec text through
/// failExpandSpec.
bool expandSpec(WideChar* output, const WideChar* spec, size_t capacity);
