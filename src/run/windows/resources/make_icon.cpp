// Writes the launcher's icon, a parcel, drawn here from geometry so that the build needs no image
// files or image tools. Built and run on the build machine.
//
// Usage: make_icon OUTPUT.ico

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

constexpr std::array kSizes = {16, 24, 32, 48, 64};
constexpr int kSamples = 4;  // per pixel and axis, for smooth edges

constexpr double kMargin = 1.0 / 16;
constexpr double kCornerRadius = 3.0 / 16;
constexpr double kBandHalfWidth = 0.06;
constexpr double kLidEdge = 0.34;
constexpr double kLidLineHalfWidth = 0.025;

bool insideRoundedSquare(double u, double v) {
    const double low = kMargin + kCornerRadius;
    const double high = 1 - kMargin - kCornerRadius;
    const double du = u < low ? low - u : (u > high ? u - high : 0);
    const double dv = v < low ? low - v : (v > high ? v - high : 0);
    if (u < kMargin || u > 1 - kMargin || v < kMargin || v > 1 - kMargin) {
        return false;
    }
    return du * du + dv * dv <= kCornerRadius * kCornerRadius;
}

/// The colour at a point of the unit square, v growing downwards: a box with
/// its lid edge across the upper third and a band with a knot down the middle.
Colour colourAt(double u, double v) {
    if (!insideRoundedSquare(u, v)) {
        return {};
    }
    const Colour band = {0.95, 0.76, 0.31, 1};
    const double knotU = (u - 0.5) / 0.13;
    const double knotV = (v - kLidEdge) / 0.10;
    if (knotU * knotU + knotV * knotV <= 1 || std::fabs(u - 0.5) < kBandHalfWidth) {
        return band;
    }
    if (std::fabs(v - kLidEdge) < kLidLineHalfWidth) {
        return {0.06, 0.30, 0.36, 1};
    }
    // Lighter at the top left, as if lit from there.
    const double shade = 1 - 0.35 * (u + v) / 2;
    return {0.12 * shade, 0.54 * shade, 0.62 * shade, 1};
}

/// Premultiplied average over the pixel's samples, as straight BGRA bytes.
std::array<uint8_t, 4> pixel(int x, int y, int size) {
    Colour sum;
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            const double u = (x + (sx + 0.5) / kSamples) / size;
            const double v = (y + (sy + 0.5) / kSamples) / size;
            const Colour c = colourAt(u, v);
            sum.red += c.red * c.alpha;
            sum.green += c.green * c.alpha;
            sum.blue += c.blue * c.alpha;
            sum.alpha += c.alpha;
        }
    }
    if (sum.alpha == 0) {
        return {0, 0, 0, 0};
    }
    auto byte = [](double value) {
        return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(value, 0.0), 1.0) * 255));
    };
    return {byte(sum.blue / sum.alpha), byte(sum.green / sum.alpha), byte(sum.red / sum.alpha),
            byte(sum.alpha / (kSamples * kSamples))};
}

void put16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

/// One icon image: a bottom-up 32-bit DIB whose header states twice the
/// height (colour rows, then the AND mask rows), as icon files require.
std::vector<uint8_t> iconImage(int size) {
    const auto side = static_cast<uint32_t>(size);
    const uint32_t maskRowBytes = (side + 31) / 32 * 4;
    std::vector<uint8_t> image;
    put32(image, 40);        // BITMAPINFOHEADER size
    put32(image, side);      // width
    put32(image, side * 2);  // height: colour and mask
    put16(image, 1);         // planes
    put16(image, 32);        // bits per pixel
    put32(image, 0);         // BI_RGB
    put32(image, side * side * 4 + maskRowBytes * side);
    for (int i = 0; i < 4; ++i) {
        put32(image, 0);  // resolution and palette: unused
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const auto bgra = pixel(x, y, size);
            image.insert(image.end(), bgra.begin(), bgra.end());
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskRowBytes, 0);
        for (int x = 0; x < size; ++x) {
            if (pixel(x, y, size)[3] == 0) {
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        image.insert(image.end(), row.begin(), row.end());
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> images;
    for (const int size : kSizes) {
        images.push_back(iconImage(size));
    }

    std::vector<uint8_t> file;
    put16(file, 0);  // reserved
    put16(file, 1);  // icon
    put16(file, static_cast<unsigned>(images.size()));
    auto offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int size = kSizes[i];
        file.push_back(static_cast<uint8_t>(size == 256 ? 0 : size));  // 0 stands for 256
        file.push_back(static_cast<uint8_t>(size == 256 ? 0 : size));
        file.push_back(0);  // no palette
        file.push_back(0);  // reserved
        put16(file, 1);     // planes
        put16(file, 32);    // bits per pixel
        put32(file, static_cast<uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) {
        file.insert(file.end(), image.begin(), image.end());
    }

    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
