#include "platform/win32_run_directory.h"

#include <windows.h>

namespace win32 {

bool lockDirectory(const WideChar* path, DirectoryLock* lock, unsigned long* attributes) {
    HANDLE opened = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(opened, &information)) {
        const DWORD error = GetLastError();
        CloseHandle(opened);
        SetLastError(error);
        return false;
    }
    *attributes = information.dwFileAttributes;
    *lock = opened;
    return true;
}

void unlockDirectory(DirectoryLock lock) {
    CloseHandle(lock);
}

}  // namespace win32
