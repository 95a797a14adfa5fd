#pragma once

// Turns attached data into a runnable launcher without compiling launcher
// sources: the blob becomes read-only data with its length in a generated
// assembly file, which the target's C compiler driver assembles and links
// against the prebuilt launcher files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pack {

enum class Target { Linux, Windows };

/// "linux" or "windows", as --target spells it.
const char* targetName(Target target);

/// The prebuilt files a launcher of the target is linked from, in link
/// order, as they lie in a launcher directory (lib/onefile).
std::vector<std::string> launcherFiles(Target target);

/// Attached data of this size or more is linked on 2 MiB alignment for the
/// Linux target (see attachedDataAssembly): below it the hole that the
/// alignment leaves in the file would outweigh the few huge pages gained.
inline constexpr uint64_t kHugePageAlignmentThreshold = 16 * 1024 * 1024;

/// Assembly that defines onefileAttachedData (the bytes of blobPath) and
/// onefileAttachedDataLength, in the target's object format (ELF or PE/COFF;
/// neither adds a leading underscore to the names).
std::string attachedDataAssembly(const std::filesystem::path& blobPath, uint64_t length,
                                 Target target = Target::Linux);

/// Links a launcher of the target carrying the bytes of blob, from the
/// launcher files in launcherDirectory, with a warning when the bytes are not
/// attached data of the target's variant that checks out. The output appears
/// complete, with mode 0755, or not at all.
void linkLauncher(Target target, const std::filesystem::path& blob,
                  const std::filesystem::path& launcherDirectory,
                  const std::filesystem::path& output);

}  // namespace pack
