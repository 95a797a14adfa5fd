#pragma once

// What the Windows placeholders of a spec read of the system: the temporary
// directory, the user's folders and the program name on the command line.

#include <stddef.h>

#include "platform/wide_char.h"

namespace win32 {

using FolderId = int;                                // CSIDL
using ResultCode = long;                             // HRESULT
inline constexpr FolderId kFolderProfile = 40;       // CSIDL_PROFILE
inline constexpr FolderId kFolderLocalAppData = 28;  // CSIDL_LOCAL_APPDATA
inline constexpr ResultCode kResultOk = 0;           // S_OK
inline constexpr size_t kFolderPathCapacity = 260;   // MAX_PATH

/// GetTempPathW(capacity, buffer): the path's length without its terminator
/// (it ends with a backslash); 0 on failure; the capacity it needs, terminator
/// included, when it does not fit.
unsigned long temporaryPath(unsigned long capacity, WideChar* buffer);

/// SHGetFolderPathW(no window, folder, no user token, SHGFP_TYPE_CURRENT,
/// path); path holds a terminated folder path only when kResultOk comes back.
ResultCode folderPath(FolderId folder, WideChar path[kFolderPathCapacity]);

/// Element 0 of the C runtime's wide argument vector (__wargv), as the
/// command line spells it; null when the vector has no element 0.
const WideChar* programArgument();

}  // namespace win32
