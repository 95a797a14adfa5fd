#pragma once

// Where the prebuilt launcher files of a target are found.

#include <filesystem>
#include <optional>

#include "launcher_link.h"

namespace pack {

/// The places searched when no directory is given, in order:
/// <packer dir>/../lib/onefile (an installed tree, or the packer's own build
/// tree), then for the windows target <packer dir>/../../windows/lib/onefile
/// (the windows preset's tree beside a native build tree).
std::vector<std::filesystem::path> defaultLauncherDirectories(Target target);

/// The directory holding every launcher file of the target and
/// architecture: the given one, or the first default place that holds them
/// all. Throws PackError naming what is missing where.
std::filesystem::path findLauncherDirectory(Target target, Architecture architecture,
                                            const std::optional<std::filesystem::path>& given);

}  // namespace pack
