/*
 * Wraps the Win32 path queries. For a final path, openForQuery supplies the handle,
 * lookUpFinalPathFunction the address and callFinalPathFunction joins the two; closeQueryHandle
 * then ends the handle's use.
 */
#include "platform/win32_paths.h"

#include <windows.h>

namespace win32 {

namespace {
using GetFinalPathNameByHandleFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
}

unsigned long ownModuleFileName(WideChar* path, unsigned long capacity) {
    return GetModuleFileNameW(nullptr, path, capacity);
}

bool openForQuery(const WideChar* path, FileHandle* file) {
    // Access 0 asks for no data rights, so a file that others hold open without sharing can still
    // be queried.
    HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    *file = handle;
    return true;
}

void closeQueryHandle(FileHandle file) {
    CloseHandle(file);
}

FinalPathFunction lookUpFinalPathFunction() {
    // Kernel32 is loaded in every Win32 process, so its module handle needs no LoadLibrary and no
    // release.
    FARPROC address = GetProcAddress(GetModuleHandleA("Kernel32.dll"), "GetFinalPathNameByHandleW");
    return reinterpret_cast<FinalPathFunction>(address);
}

unsigned long callFinalPathFunction(FinalPathFunction function, FileHandle file, WideChar* path,
                                    unsigned long capacity) {
    // The pointer must regain its real signature before the call; function must not be null here.
    auto getFinalPathName = reinterpret_cast<GetFinalPathNameByHandleFunction>(function);
    return getFinalPathName(file, path, capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

unsigned long shortPathName(const WideChar* path, WideChar* buffer, unsigned long capacity) {
    return GetShortPathNameW(path, buffer, capacity);
}

unsigned long fullPathName(const WideChar* path, unsigned long capacity, WideChar* buffer) {
    return GetFullPathNameW(path, capacity, buffer, nullptr);
}

}  // namespace win32
