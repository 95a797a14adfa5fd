#include "platform/win32_removal.h"

#include <windows.h>
// After windows.h, which they need.
#include <winternl.h>

namespace win32 {

namespace {

// Ready at load time, before any thread can reach it.
SRWLOCK removalLock = SRWLOCK_INIT;

constexpr NTSTATUS kStatusSuccess = 0;
constexpr ULONG kFileOpen = 1;                       // FILE_OPEN
constexpr ULONG kFileSynchronousIoNonAlert = 0x20;   // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kFileOpenForBackupIntent = 0x4000;   // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kFileOpenReparsePoint = 0x00200000;  // FILE_OPEN_REPARSE_POINT
constexpr int kFileDirectoryInformationClass = 1;    // FileDirectoryInformation
constexpr ULONG kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// FILE_DIRECTORY_INFORMATION, as the directory read returns it.
struct DirectoryInformation {
    ULONG nextEntryOffset;
    ULONG fileIndex;
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocationSize;
    ULONG fileAttributes;
    ULONG fileNameLength;  // bytes
    WCHAR fileName[1];
};

// Room for one entry with the longest name that the removal takes; a longer
// one does not fit and reads as the end of the directory, which leaves it.
alignas(8) unsigned char directoryBuffer[sizeof(DirectoryInformation) +
                                         sizeof(WCHAR) * kTreeEntryNameCapacity];

}  // namespace

}  // namespace win32

// Not in the toolchain's headers; its ABI has been the same since NT 3.1.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE fileHandle, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK ioStatus,
                                               PVOID buffer, ULONG length, int informationClass,
                                               BOOLEAN returnSingleEntry, PUNICODE_STRING fileName,
                                               BOOLEAN restartScan);

namespace win32 {

namespace {

/// The attributes of the opened file itself: a reparse point shows as one.
bool attributesOf(HANDLE handle, unsigned long* attributes) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    *attributes = information.dwFileAttributes;
    return true;
}

ACCESS_MASK accessFor(bool directory) {
    // Listing only where it is wanted: a file that denies reading its data
    // can still be deleted.
    ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    return directory ? access | FILE_LIST_DIRECTORY : access;
}

}  // namespace

bool openTreeRoot(const WideChar* path, TreeHandle* handle, unsigned long* attributes) {
    HANDLE opened = CreateFileW(path, accessFor(true), kAllSharing, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        // Not a directory to list (a file, a link in its place): as itself.
        opened = CreateFileW(path, accessFor(false), kAllSharing, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!attributesOf(opened, attributes)) {
        CloseHandle(opened);
        return false;
    }
    *handle = opened;
    return true;
}

bool openDirectoryListing(const WideChar* path, TreeHandle* handle) {
    HANDLE opened = CreateFileW(path, FILE_LIST_DIRECTORY | SYNCHRONIZE, kAllSharing, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return false;
    }
    *handle = opened;
    return true;
}

bool openTreeEntry(TreeHandle parent, const WideChar* name, unsigned long nameLength,
                   bool directory, TreeHandle* handle, unsigned long* attributes) {
    UNICODE_STRING objectName;
    objectName.Length = static_cast<USHORT>(nameLength * sizeof(WCHAR));
    objectName.MaximumLength = objectName.Length;
    objectName.Buffer = const_cast<PWSTR>(name);
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &objectName, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE opened = nullptr;
    NTSTATUS result =
        NtOpenFile(&opened, accessFor(directory), &object, &status, kAllSharing,
                   kFileSynchronousIoNonAlert | kFileOpenForBackupIntent | kFileOpenReparsePoint);
    if (result != kStatusSuccess) {
        SetLastError(RtlNtStatusToDosError(result));
        return false;
    }
    if (!attributesOf(opened, attributes)) {
        CloseHandle(opened);
        return false;
    }
    *handle = opened;
    return true;
}

bool nextTreeEntry(TreeHandle directory, TreeEntry* entry) {
    IO_STATUS_BLOCK status{};
    NTSTATUS result = NtQueryDirectoryFile(directory, nullptr, nullptr, nullptr, &status,
                                           directoryBuffer, sizeof directoryBuffer,
                                           kFileDirectoryInformationClass, TRUE, nullptr, FALSE);
    if (result != kStatusSuccess) {
        return false;  // STATUS_NO_MORE_FILES, or a read that failed
    }
    const auto* information = reinterpret_cast<const DirectoryInformation*>(directoryBuffer);
    entry->nameLength = information->fileNameLength / sizeof(WCHAR);
    entry->attributes = information->fileAttributes;
    unsigned long copied =
        entry->nameLength < kTreeEntryNameCapacity ? entry->nameLength : kTreeEntryNameCapacity;
    for (unsigned long i = 0; i < copied; ++i) {
        entry->name[i] = information->fileName[i];
    }
    return true;
}

bool setTreeAttributes(TreeHandle handle, unsigned long attributes) {
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool markTreeEntryDeleted(TreeHandle handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

void closeTreeHandle(TreeHandle handle) {
    CloseHandle(handle);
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
