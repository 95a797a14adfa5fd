#include "platform/win32_removal.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace win32 {

namespace {

// Ready at load time, before any thread can reach it.
SRWLOCK removalLock = SRWLOCK_INIT;

}  // namespace

void deleteTree(const WideChar* pathList) {
    static const WideChar kEmpty[] = L"";
    SHFILEOPSTRUCTW request{};
    request.hwnd = nullptr;
    request.wFunc = FO_DELETE;
    request.pFrom = pathList;
    request.pTo = kEmpty;
    request.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    request.fAnyOperationsAborted = FALSE;
    request.hNameMappings = nullptr;
    request.lpszProgressTitle = kEmpty;
    SHFileOperationW(&request);
}

unsigned long fileAttributes(const WideChar* path) {
    return GetFileAttributesW(path);
}

void pause(unsigned long milliseconds) {
    Sleep(milliseconds);
}

void acquireRemovalLock() {
    AcquireSRWLockExclusive(&removalLock);
}

void releaseRemovalLock() {
    ReleaseSRWLockExclusive(&removalLock);
}

}  // namespace win32
