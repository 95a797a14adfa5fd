#pragma once

// The Win32 calls behind the launcher's own path and the normalisation of
// paths: module file name, final path, short names and full paths.

#include "platform/wide_char.h"
#include "platform/win32_files.h"

namespace win32 {

/// GetModuleFileNameW(NULL, path, capacity): the length written, 0 on failure.
unsigned long ownModuleFileName(WideChar* path, unsigned long capacity);

/// CreateFileW(path, no access, FILE_SHARE_READ | FILE_SHARE_WRITE |
/// FILE_SHARE_DELETE, no security attributes, OPEN_EXISTING,
/// FILE_ATTRIBUTE_NORMAL, no template): a handle only to ask about the file.
/// False on INVALID_HANDLE_VALUE.
bool openForQuery(const WideChar* path, FileHandle* file);

/// CloseHandle of a handle from openForQuery.
void closeQueryHandle(FileHandle file);

/// The address of GetFinalPathNameByHandleW, looked up at run time with
/// GetProcAddress(GetModuleHandleA("Kernel32.dll"), ...): systems before
/// Windows Vista lack it. Null when absent.
using FinalPathFunction = void (*)();
FinalPathFunction lookUpFinalPathFunction();

/// Calls the looked-up GetFinalPathNameByHandleW(file, path, capacity, 0):
/// FILE_NAME_NORMALIZED, VOLUME_NAME_DOS. The length without the terminator;
/// the capacity needed when it does not fit; 0 on failure.
unsigned long callFinalPathFunction(FinalPathFunction function, FileHandle file, WideChar* path,
                                    unsigned long capacity);

/// GetShortPathNameW(path, buffer, capacity). With a null buffer and capacity
/// 0 the capacity the short form needs; otherwise its length, or the capacity
/// needed when it does not fit; 0 on failure (a missing path, for one).
unsigned long shortPathName(const WideChar* path, WideChar* buffer, unsigned long capacity);

/// GetFullPathNameW(path, capacity, buffer, NULL): the length, or the
/// capacity needed when it does not fit; 0 on failure.
unsigned long fullPathName(const WideChar* path, unsigned long capacity, WideChar* buffer);

}  // namespace win32
