#pragma once

// What the Windows build's fatal messages need of the system: the text for an
// error code, and output of a wide text inside a narrow message line.

#include "platform/wide_char.h"
#include "platform/win32_files.h"

namespace win32 {

/// FormatMessageA with FORMAT_MESSAGE_ALLOCATE_BUFFER, _FROM_SYSTEM and
/// _IGNORE_INSERTS, language 0x0409 (English, United States). Returns the
/// character count, 0 on failure; the allocated text is never freed, the
/// caller exits right after.
unsigned long formatSystemMessage(ErrorCode code, char** text);

/// Writes format to standard error; its one conversion is "%ls" for text.
void printWithWideText(const char* format, const WideChar* text);

}  // namespace win32
