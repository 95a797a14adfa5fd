#pragma once

// The output of blob, link and build replaces whatever has its name. Packing
// must never cost the user an input: the output may not be one of them, and
// may not lie inside the source directory, where the next build would pack
// the last one's output.

#include <filesystem>
#include <optional>
#include <vector>

namespace pack {

/// Throws PackError when output lies inside sourceDirectory or names one of
/// the inputs, through whatever links and "." or ".." lead there.
void checkOutputPath(const std::filesystem::path& output,
                     const std::optional<std::filesystem::path>& sourceDirectory,
                     const std::vector<std::filesystem::path>& inputs);

}  // namespace pack
