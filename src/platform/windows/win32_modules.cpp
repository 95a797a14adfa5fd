/*
 * Steers the DLL search and loads modules; directories added through addDllDirectory count in both
 * load functions through LOAD_LIBRARY_SEARCH_USER_DIRS.
 */
#include "platform/win32_modules.h"

#include <windows.h>

namespace win32 {

void setDllDirectory(const WideChar* path) {
    SetDllDirectoryW(path);
}

void addDllDirectory(const WideChar* path) {
    AddDllDirectory(path);
}

ModuleHandle loadLibrary(const WideChar* path) {
    return LoadLibraryExW(path, nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                              LOAD_LIBRARY_SEARCH_SYSTEM32);
}

bool canLoadModule(const WideChar* name) {
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR is left out because it requires a full path, and name may
    // be a bare file name.
    return LoadLibraryExW(name, nullptr,
                          LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr;
}

ExportedFunction exportedFunction(ModuleHandle module, const char* name) {
    return reinterpret_cast<ExportedFunction>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace win32
