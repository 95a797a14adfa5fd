// Writes the icon that the end-to-end tests give a package of their own: one
// 40x40 image, a size the launcher's own icon does not have, so that a test
// can tell which icon a launcher carries. Built and run on the build machine.
//
// Usage: make_test_icon OUTPUT.ico

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

void put(std::vector<unsigned char>& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    constexpr uint32_t kSide = 40;
    constexpr uint32_t kMaskRowBytes = 8;  // 40 bits, padded to 32-bit units
    std::vector<unsigned char> image;
    put(image, 40, 4);         // BITMAPINFOHEADER size
    put(image, kSide, 4);      // width
    put(image, 2 * kSide, 4);  // height: colour rows and mask rows
    put(image, 1, 2);          // planes
    put(image, 32, 2);         // bits per pixel
    put(image, 0, 4);          // no compression
    put(image, kSide * kSide * 4 + kSide * kMaskRowBytes, 4);
    put(image, 0, 4);
    put(image, 0, 4);
    put(image, 0, 4);
    put(image, 0, 4);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            put(image, (x + y) % 2 == 0 ? 0xFF2060C0u : 0xFFF0A020u, 4);  // BGRA checks
        }
    }
    image.insert(image.end(), kSide * kMaskRowBytes, 0);  // nothing masked out

    std::vector<unsigned char> file;
    put(file, 0, 2);  // reserved
    put(file, 1, 2);  // type: icon
    put(file, 1, 2);  // one image
    file.push_back(kSide);
    file.push_back(kSide);
    file.push_back(0);  // no palette
    file.push_back(0);
    put(file, 1, 2);   // planes
    put(file, 32, 2);  // bits per pixel
    put(file, static_cast<uint32_t>(image.size()), 4);
    put(file, 6 + 16, 4);  // the image follows the directory
    file.insert(file.end(), image.begin(), image.end());
    std::ofstream(argv[1], std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return 0;
}
