/*
 * Reads a file in chunks of 64 KiB until fread delivers nothing, without asking for its size
 * first; an empty file gives an empty vector.
 */
#include "file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "pack_error.h"

namespace pack {

std::vector<unsigned char> readWholeFile(const std::filesystem::path& path) {
    using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    FileHandle file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        throw PackError("cannot read '" + path.string() + "': " + errnoText(errno));
    }
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> chunk(1 << 16);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // fread returns 0 at the end of the file and on an error alike; without this test a partly
    // read file would pass as whole.
    if (std::ferror(file.get()) != 0) {
        throw PackError("cannot read '" + path.string() + "': " + errnoText(errno));
    }
    return bytes;
}

}  // namespace pack
