#pragma once

// For the POSIX implementations of the Win32 file seam, the native test fake
// and the benchmark's walk on real files: the Win32 code that a failed POSIX
// call stands for, as near as the two systems' errors correspond.

#include <errno.h>

#include "platform/win32_files.h"

namespace win32 {

inline constexpr ErrorCode kErrorPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr ErrorCode kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED
inline constexpr ErrorCode kErrorGenFailure = 31;   // ERROR_GEN_FAILURE

inline ErrorCode errorFromErrno(int error) {
    switch (error) {
        case EEXIST:
            return kErrorAlreadyExists;
        case ENOENT:
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EISDIR:
        case EPERM:
            return kErrorAccessDenied;
        default:
            return kErrorGenFailure;
    }
}

}  // namespace win32
