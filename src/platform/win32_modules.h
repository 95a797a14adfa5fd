#pragma once

// The DLL search order and the packaged application DLL. The launcher's own
// module path comes from win32_paths.h (ownModuleFileName).

#include "platform/wide_char.h"

namespace win32 {

using ModuleHandle = void*;  // HMODULE

inline constexpr unsigned long kErrorModuleNotFound = 126;  // ERROR_MOD_NOT_FOUND
/// The exit code of a program that the loader could not start for want of a
/// DLL.
inline constexpr unsigned long kStatusDllNotFound = 0xC0000135;  // STATUS_DLL_NOT_FOUND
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

/// LoadLibraryExW(name, no file, LOAD_LIBRARY_SEARCH_USER_DIRS |
/// LOAD_LIBRARY_SEARCH_SYSTEM32): whether a DLL of that name, and every DLL
/// it imports, can be loaded on this system. It stays loaded: only a process
/// about to end with an error asks.
bool canLoadModule(const WideChar* name);

}  // namespace win32
