#pragma once

// The DLL search order and the packaged application DLL. The launcher's own
// module path comes from win32_paths.h (ownModuleFileName).

#include "platform/wide_char.h"

namespace win32 {

using ModuleHandle = void*;  // HMODULE
/// What GetProcAddress gives, as a function type that casts to any other.
using ExportedFunction = void (*)();

/// SetDllDirectoryW; the empty string takes the current directory out of the
/// DLL search order. The result is of no use to the caller.
void setDllDirectory(const WideChar* path);

/// AddDllDirectory; the cookie is not kept, the directory stays for good.
void addDllDirectory(const WideChar* path);

/// LoadLibraryExW(path, no file, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
/// LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32): the DLL's
/// imports are found beside it, in added directories and in System32 only.
/// Null on failure, see lastError.
ModuleHandle loadLibrary(const WideChar* path);

/// GetProcAddress; null when the module has no such export.
ExportedFunction exportedFunction(ModuleHandle module, const char* name);

}  // namespace win32
