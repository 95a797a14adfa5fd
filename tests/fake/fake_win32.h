#pragma once

// A fake of the Win32 file calls for native tests of the Windows walk. The
// drive "C:" maps onto a real scratch directory (backslashes become slashes),
// every call is recorded, and a test can make the Nth call of a kind fail
// with an error code of its choosing.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wide_char.h"
#include "platform/win32_errors_from_errno.h"
#include "platform/win32_files.h"

namespace fake_win32 {

using win32::kErrorAccessDenied;
using win32::kErrorPathNotFound;
inline constexpr win32::ErrorCode kErrorDiskFull = 112;
inline constexpr win32::ErrorCode kErrorBadExeFormat = 193;  // its text has a %1 insert

enum class Call { CreateFileW, WriteFile, CloseHandle, CreateDirectoryW };

struct Record {
    Call call;
    std::string path;  // the Windows path in UTF-8; empty for handle calls
    size_t byteCount;  // WriteFile: the bytes asked for
};

/// Maps "C:" onto driveRoot and forgets all records, failures and the home
/// directory settings.
void reset(const std::filesystem::path& driveRoot);

/// The nth call (from 1) of that kind fails with code; nth 0 fails every one.
void failCall(Call call, int nth, win32::ErrorCode code);

/// The nth WriteFile writes and reports one byte fewer than asked, yet succeeds.
void shortenWrite(int nth);

/// Runs right after each CreateDirectoryW that made a directory, with the
/// host path: the test acts as someone else might in that moment.
void afterCreateDirectory(std::function<void(const std::filesystem::path&)> hook);

const std::vector<Record>& records();
std::vector<std::string> pathsOf(Call call);

/// Where a Windows path of the fake drive lies on the host.
std::filesystem::path hostPath(std::u16string_view windowsPath);

std::string toUtf8(std::u16string_view text);

/// The profile folder that SHGetFolderPathW reports, and so what expandSpec
/// gives for "{HOME}"; C:\Users\tester after reset. failHomeExpansion makes
/// that call fail; homeExpansionCount counts its calls.
void setHomeDirectory(std::u16string home);
void failHomeExpansion();
int homeExpansionCount();

}  // namespace fake_win32
