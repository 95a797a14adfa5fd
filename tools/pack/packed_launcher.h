#pragma once

// Finds the attached data in a launcher that the packer wrote, Linux (ELF)
// or Windows (PE), the way the launcher itself does: through the package
// settings in its section ".onefile". Only the headers, the record and then
// the attached data are read, whatever the file's size.

#include <filesystem>
#include <optional>

#include "blob_reader.h"

namespace pack {

/// Where the attached data of the launcher at path lies, checked against
/// what its package settings recorded: the file's size and the data's
/// checksum. nullopt when the file is neither an ELF nor a PE file (attached
/// data on its own). Throws PackError for a program that is no packed
/// launcher and for one that is cut short or damaged.
std::optional<FileRegion> findAttachedDataInLauncher(const std::filesystem::path& path);

}  // namespace pack
