#include "platform/win32_spec_values.h"

#include <shlobj.h>
#include <stdlib.h>
#include <windows.h>

namespace win32 {

unsigned long temporaryPath(unsigned long capacity, WideChar* buffer) {
    return GetTempPathW(capacity, buffer);
}

ResultCode folderPath(FolderId folder, WideChar path[kFolderPathCapacity]) {
    return SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path);
}

const WideChar* programArgument() {
    // msvcrt, which Debian's toolchain targets, has no __p___wargv accessor;
    // __argc and __wargv serve it and the universal runtime alike.
    if (__argc < 1 || __wargv == nullptr) {
        return nullptr;
    }
    return __wargv[0];
}

}  // namespace win32
