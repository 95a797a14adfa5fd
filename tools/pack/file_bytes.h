#pragma once

#include <filesystem>
#include <vector>

namespace pack {

/// Every byte of a small file (a prebuilt launcher, an icon, a manifest).
/// Throws PackError naming the file when it cannot be read.
std::vector<unsigned char> readWholeFile(const std::filesystem::path& path);

}  // namespace pack
