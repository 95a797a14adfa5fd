#pragma once

// The Win32 file calls of the compressed entry walk, one small function per
// call. The Windows build implements them over kernel32; the native tests
// link a fake that maps wide paths onto a scratch directory.

#include "platform/wide_char.h"

namespace win32 {

using FileHandle = void*;         // HANDLE
using ErrorCode = unsigned long;  // DWORD

inline constexpr ErrorCode kErrorWriteFault = 29;      // ERROR_WRITE_FAULT
inline constexpr ErrorCode kErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

/// CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, no security attributes,
/// CREATE_ALWAYS, no flags, no template). False on INVALID_HANDLE_VALUE.
bool createFileForWriting(const WideChar* path, FileHandle* file);

/// WriteFile without an overlapped structure. False when it returns zero;
/// written receives the count of bytes written either way.
bool writeFile(FileHandle file, const void* bytes, unsigned long count, unsigned long* written);

/// CloseHandle; the walk has no use for its result.
void closeHandle(FileHandle file);

/// Closes the file that createFileForWriting opened last, unless closeHandle
/// has closed it already. An open file cannot be deleted: a run that fails
/// halfway through a file lets go of it before its run directory goes. On
/// the thread that writes the files.
void closeFileBeingWritten();

/// CreateDirectoryW(path, default security). False on failure, see lastError.
bool createDirectory(const WideChar* path);

/// GetLastError of the calling thread.
ErrorCode lastError();

}  // namespace win32
