/*
 * Creates, writes and closes files over kernel32 and remembers the handle opened last in one
 * atomic slot. Whichever of closeHandle and closeFileBeingWritten empties that slot first keeps
 * the other from finding the handle there.
 */
#include "platform/win32_files.h"

#include <windows.h>

#include <atomic>

namespace win32 {

namespace {

// Atomic: closeHandle also closes process handles on the console handler's
// thread, which compares with it.
std::atomic<HANDLE> fileBeingWritten{nullptr};

}  // namespace

bool createFileForWriting(const WideChar* path, FileHandle* file) {
    HANDLE handle =
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    fileBeingWritten.store(handle);
    *file = handle;
    return true;
}

bool writeFile(FileHandle file, const void* bytes, unsigned long count, unsigned long* written) {
    DWORD done = 0;
    BOOL succeeded = WriteFile(file, bytes, count, &done, nullptr);
    *written = done;
    return succeeded != 0;
}

void closeHandle(FileHandle file) {
    // The exchange overwrites expected when the slot holds another handle, so file itself stays
    // intact for CloseHandle. The slot is cleared first because Windows may reuse a handle's value
    // once it is closed.
    HANDLE expected = file;
    fileBeingWritten.compare_exchange_strong(expected, nullptr);
    CloseHandle(file);
}

void closeFileBeingWritten() {
    if (HANDLE file = fileBeingWritten.exchange(nullptr); file != nullptr) {
        CloseHandle(file);
    }
}

bool createDirectory(const WideChar* path) {
    return CreateDirectoryW(path, nullptr) != 0;
}

ErrorCode lastError() {
    return GetLastError();
}

}  // namespace win32
