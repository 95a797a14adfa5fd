#pragma once

// Turns attached data into a runnable launcher with no toolchain: the
// prebuilt launcher of the target (lib/onefile) is copied with the attached
// data appended to it and its package record filled in (elf_launcher.h,
// pe_launcher.h). The attached data streams straight into its place in the
// output; nothing holds all of it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "architecture.h"
#include "byte_sink.h"
#include "package_record.h"
#include "target.h"
#include "windows_package.h"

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

/// The launcher to write, and where from.
struct LauncherRequest {
    Target target = Target::Linux;
    Architecture architecture = kOwnArchitecture;
    std::filesystem::path launcherDirectory;
    std::filesystem::path output;
    PackageOptions options;
    /// Descriptor of the progress line, or -1 for none (progress_line.h).
    int progressDescriptor = -1;
};

/// Attached data that is written into the launcher as it is made.
struct AttachedDataSource {
    /// Writes all of the attached data to the sink.
    std::function<void(ByteSink&, ProgressLine&)> write;
    /// Regular files and bytes of content, for the progress line.
    uint64_t progressFiles = 0;
    uint64_t progressBytes = 0;
    /// linux: its exact length, which decides the layout before the bytes
    /// come.
    uint64_t length = 0;
    /// windows: the package's files for the review, or nullopt when the data
    /// is not a package that the launcher reads (link warns about that).
    std::optional<std::vector<WindowsPackageFile>> windowsFiles;
};

/// Writes a launcher that carries the attached data. The output appears
/// complete, with mode 0755, or not at all.
void writeLauncher(const LauncherRequest& request, const AttachedDataSource& data);

/// Writes a launcher carrying the bytes of blob, with a warning when they are
/// not attached data of the target's variant that checks out.
void linkLauncher(const LauncherRequest& request, const std::filesystem::path& blob);

}  // namespace pack
