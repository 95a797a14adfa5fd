#pragma once

// Turns attached data into a runnable launcher with no toolchain: the
// prebuilt launcher of the target (lib/onefile) is copied with the attached
// data appended to it and its package record filled in (elf_launcher.h,
// pe_launcher.h).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "architecture.h"
#include "package_record.h"
#include "target.h"

namespace pack {

/// The files of the target's prebuilt launcher for the architecture as they
/// lie in a launcher directory (lib/onefile): the program first, then what
/// goes with it.
std::vector<std::string> launcherFiles(Target target, Architecture architecture);

/// Attached data of this size or more starts on a 2 MiB boundary, in memory
/// and in the file, in a Linux launcher: a kernel whose page cache holds the
/// launcher in huge pages then maps the data with them. Below it the hole
/// that the alignment leaves in the file would outweigh the few pages gained.
inline constexpr uint64_t kHugePageAlignmentThreshold = 16 * 1024 * 1024;

/// Writes a launcher of the target and architecture carrying the bytes of
/// blob, made from the prebuilt launcher files in launcherDirectory, with a
/// warning when the bytes are not attached data of the target's variant that
/// checks out. The output appears complete, with mode 0755, or not at all.
void linkLauncher(Target target, Architecture architecture, const std::filesystem::path& blob,
                  const std::filesystem::path& launcherDirectory,
                  const std::filesystem::path& output, const PackageOptions& options = {});

}  // namespace pack
