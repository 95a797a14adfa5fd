// Writes files of bytes that do not compress, so that unpacking them takes a
// while: a first run of a cached package can be interrupted in the middle.
// Built and run on the build machine.
//
// Usage: make_bulk_files DIRECTORY COUNT KIBIBYTES

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const size_t bytes = static_cast<size_t>(std::strtol(argv[3], nullptr, 10)) * 1024;
    std::filesystem::create_directories(directory);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    std::vector<char> content(bytes);
    for (long i = 0; i < count; ++i) {
        for (char& byte : content) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<char>(state);
        }
        std::ofstream(directory / ("bulk" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    return 0;
}
