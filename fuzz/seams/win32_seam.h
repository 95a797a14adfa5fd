#pragma once

// The Win32 calls of the compressed walk under the fuzzer, linked in place of
// the Windows layer: the file calls act on the in-memory model of
// system_seam.h, where the drive "C:" is one directory; the calls behind the
// spec expansion ("{HOME}") answer with fixed values. Every call of a kind can
// be made to fail, as a plan of the input asks.

#include <string>

#include "platform/win32_files.h"

namespace win32_seam {

enum class Call { createFile, writeFile, createDirectory };

/// Maps "C:" (and "\\?\C:") onto driveRoot in the model, and forgets every
/// failure asked for, the environment and the count of calls.
void reset(const std::string& driveRoot);

/// The nth call (from 1) of that kind fails with code; nth 0 fails every one.
void failCall(Call call, int nth, win32::ErrorCode code);

/// The nth WriteFile writes and reports one byte fewer than asked, yet succeeds.
void shortenWrite(int nth);

/// SHGetFolderPathW fails for the profile folder, so "{HOME}" cannot expand.
void failHomeExpansion();

/// The file and directory calls made since reset.
int fileCallCount();

}  // namespace win32_seam
