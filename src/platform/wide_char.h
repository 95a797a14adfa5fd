#pragma once

// The Windows build works on UTF-16 code units. Win32 spells them wchar_t;
// elsewhere (the native tests of the Windows logic) char16_t has the same
// width and no platform meaning of its own.
#ifdef _WIN32
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif

static_assert(sizeof(WideChar) == 2, "UTF-16 code units are two bytes");
