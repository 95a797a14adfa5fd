#pragma once

// Reads .ico files for a Windows launcher's icon: the directory at the start
// of the file and the images it points to, each kept as stored.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pack {

/// One image of an .ico file.
struct IconImage {
    uint8_t width = 0;  ///< as in the file's directory entry: 0 means 256
    uint8_t height = 0;
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<unsigned char> bytes;  ///< PNG or BMP DIB, as stored in the file
};

/// The images of an .ico file, in the order of its directory. Throws
/// PackError naming nameForMessages and the fault, e.g. "'app.ico' is not an
/// icon file: image 2 lies outside the file".
std::vector<IconImage> parseIconFile(std::span<const unsigned char> bytes,
                                     const std::string& nameForMessages);

/// Reads the file and parses it; throws PackError when it cannot be read.
std::vector<IconImage> readIconFile(const std::filesystem::path& path);

}  // namespace pack
