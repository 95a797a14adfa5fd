#pragma once

#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;

/// What a launcher of the reliability tests carries: the storm application
/// as its first entry "app", then data files of varying sizes spread over
/// nested directories, with a few symbolic links among them.
struct PayloadShape {
    int files = 0;
    std::uintmax_t totalBytes = 0;
};

/// Writes the tree below source (which must not exist yet) and packs it into
/// launcher with the packer; throws when either fails.
void packPayloadLauncher(const fs::path& source, const fs::path& launcher,
                         const PayloadShape& shape);
