#include "payload.h"

#include <fstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

constexpr int kDirectories = 12;
constexpr int kLinkEvery = 50;

/// Sizes from half to one and a half times the mean, in a fixed order, so
/// that the same shape always gives the same tree.
std::uintmax_t sizeOfFile(int index, const PayloadShape& shape) {
    std::uintmax_t mean = shape.totalBytes / static_cast<std::uintmax_t>(shape.files);
    auto step = static_cast<std::uintmax_t>((index * 37) % 101);
    return mean / 2 + mean * step / 100;
}

}  // namespace

void packPayloadLauncher(const fs::path& source, const fs::path& launcher,
                         const PayloadShape& shape) {
    fs::create_directories(source);
    fs::copy_file(ONEFILE_STORM_APP_PATH, source / "app");
    fs::permissions(source / "app", fs::perms::owner_all);

    std::vector<char> content;
    for (int index = 0; index < shape.files; ++index) {
        fs::path directory = source / "lib" / ("d" + std::to_string(index % kDirectories));
        if (index % kDirectories == 1) {
            directory /= "nested";  // some directories two levels below the run directory
        }
        fs::create_directories(directory);
        std::string name = "f" + std::to_string(index);
        if (index % kLinkEvery == kLinkEvery - 1) {
            fs::create_symlink("../../app", directory / name);
            continue;
        }
        content.assign(sizeOfFile(index, shape), static_cast<char>('a' + index % 26));
        std::ofstream(directory / name, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    runPacker({"build", "--entry", "app", "--target", "linux", source.string(), launcher.string()});
}
