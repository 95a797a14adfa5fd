#pragma once

// Turns attached data into a runnable launcher without compiling launcher
// sources: the blob becomes read-only data with its length in a generated
// assembly file, which the system C compiler assembles and links against the
// prebuilt launcher library.

#include <cstdint>
#include <filesystem>
#include <string>

namespace pack {

enum class Target { Linux, Windows };

/// The prebuilt launcher library, found relative to this executable:
/// <dir of onefile-pack>/../lib/onefile/<libraryName>.
std::filesystem::path launcherLibraryPath(const std::string& libraryName);

/// Assembly that defines onefileAttachedData (the bytes of blobPath) and
/// onefileAttachedDataLength.
std::string attachedDataAssembly(const std::filesystem::path& blobPath, uint64_t length);

/// Links a Linux launcher carrying the bytes of blob, with a warning when
/// they are not stored-variant attached data that checks out. The output
/// appears complete, with mode 0755, or not at all.
void linkLinuxLauncher(const std::filesystem::path& blob, const std::filesystem::path& output);

}  // namespace pack
