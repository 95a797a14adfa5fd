#include "platform/win32_run_directory.h"

#include <wchar.h>
#include <windows.h>

namespace win32 {

namespace {

// Room for a security descriptor with its owner and a long access list; one
// that does not fit is not read, and the directory counts as open.
alignas(8) unsigned char securityDescriptor[16384];
// TOKEN_USER and the user's SID, which takes at most 68 bytes.
alignas(8) unsigned char tokenUser[256];

/// The launcher's user, read once; null when the token cannot be read.
PSID currentUser() {
    static PSID user = nullptr;
    if (user != nullptr) {
        return user;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return nullptr;
    }
    DWORD length = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, tokenUser, sizeof tokenUser, &length);
    CloseHandle(token);
    if (read) {
        user = reinterpret_cast<TOKEN_USER*>(tokenUser)->User.Sid;
    }
    return user;
}

/// The user, or those who can change anything on the system anyway.
bool isTrusted(PSID sid, PSID user) {
    return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

/// Rights that let their holder change the directory or what it holds.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                        DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL;

/// Whether an entry of the access list lets someone untrusted change the
/// directory. Entries that only pass on to what is made below it do not
/// apply to it; entries that deny never open anything; any other kind of
/// entry that grants is not understood here and counts as open.
bool opensToOthers(const ACE_HEADER* entry, PSID user) {
    if ((entry->AceFlags & INHERIT_ONLY_ACE) != 0) {
        return false;
    }
    switch (entry->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE: {
            const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(entry);
            return (allowed->Mask & kChangingRights) != 0 &&
                   !isTrusted(const_cast<DWORD*>(&allowed->SidStart), user);
        }
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            return false;
        default:
            return true;
    }
}

/// The hold, with the access asked for.
bool lockDirectoryWith(ACCESS_MASK access, const WideChar* path, DirectoryLock* lock,
                       unsigned long* attributes) {
    HANDLE opened =
        CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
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

constexpr ACCESS_MASK kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;

// Room for FILE_RENAME_INFO with the longest extended-length path.
alignas(8) unsigned char renameInformation[sizeof(FILE_RENAME_INFO) + 32768 * sizeof(WCHAR)];

}  // namespace

bool lockDirectory(const WideChar* path, DirectoryLock* lock, unsigned long* attributes) {
    return lockDirectoryWith(kHoldAccess, path, lock, attributes);
}

bool lockDirectoryToRename(const WideChar* path, DirectoryLock* lock, unsigned long* attributes) {
    return lockDirectoryWith(kHoldAccess | DELETE, path, lock, attributes);
}

void unlockDirectory(DirectoryLock lock) {
    CloseHandle(lock);
}

bool onlyUserCanChange(const WideChar* path) {
    const PSID user = currentUser();
    DWORD needed = 0;
    if (user == nullptr ||
        !GetFileSecurityW(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          securityDescriptor, sizeof securityDescriptor, &needed)) {
        return false;
    }
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(securityDescriptor, &owner, &defaulted) || owner == nullptr ||
        !isTrusted(owner, user)) {
        return false;
    }
    BOOL present = FALSE;
    PACL entries = nullptr;
    // No access list at all grants everyone everything.
    if (!GetSecurityDescriptorDacl(securityDescriptor, &present, &entries, &defaulted) ||
        !present || entries == nullptr) {
        return false;
    }
    for (DWORD i = 0; i < entries->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(entries, i, &entry) || opensToOthers(static_cast<ACE_HEADER*>(entry), user)) {
            return false;
        }
    }
    return true;
}

bool renameHeldDirectory(DirectoryLock lock, const WideChar* to) {
    // The rename by handle takes the system's own form of the path, which
    // starts "\??\" where the extended-length form starts "\\?\".
    const size_t length = wcslen(to);
    if (length < 4 || length >= 32768 || to[0] != L'\\' || to[1] != L'\\' || to[2] != L'?' ||
        to[3] != L'\\') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    auto* information = reinterpret_cast<FILE_RENAME_INFO*>(renameInformation);
    information->ReplaceIfExists = FALSE;
    information->RootDirectory = nullptr;
    information->FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
    WCHAR* name = information->FileName;
    for (size_t i = 0; i < length; ++i) {
        name[i] = to[i];
    }
    name[1] = L'?';
    name[length] = 0;
    return SetFileInformationByHandle(
               lock, FileRenameInfo, information,
               static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + length * sizeof(WCHAR))) != 0;
}

}  // namespace win32
