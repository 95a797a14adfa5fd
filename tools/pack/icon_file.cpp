/*
 * Parses an .ico file into separate images, refusing it at the first fault. parseIconFile checks
 * the header, then that the whole directory is present, and then lets readImage take one directory
 * entry at a time and copy the bytes it points to. The read helpers do not check bounds, so this
 * order is what keeps their offsets inside the file.
 */
#include "icon_file.h"

#include "file_bytes.h"
#include "pack_error.h"

namespace pack {

namespace {

// The header is three 16-bit words: zero, the type and the image count. The 16-byte directory
// entries follow it directly.
constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint16_t kIconType = 1;

uint16_t readU16(std::span<const unsigned char> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t readU32(std::span<const unsigned char> bytes, size_t offset) {
    return static_cast<uint32_t>(readU16(bytes, offset)) |
           (static_cast<uint32_t>(readU16(bytes, offset + 2)) << 16);
}

[[noreturn]] void notAnIcon(const std::string& name, const std::string& fault) {
    throw PackError("'" + name + "' is not an icon file: " + fault);
}

// Has to run before the image count at offset 4 is read, since it establishes that the six header
// bytes exist.
void checkHeader(std::span<const unsigned char> bytes, const std::string& name) {
    if (bytes.size() < kHeaderSize) {
        notAnIcon(name, "too short for the icon header");
    }
    if (readU16(bytes, 0) != 0) {
        notAnIcon(name, "the header does not start with a zero word");
    }
    const uint16_t type = readU16(bytes, 2);
    if (type != kIconType) {
        notAnIcon(name, "the header's type is " + std::to_string(type) + ", an icon's is 1");
    }
}

/// The image that directory entry `index` (from 0) describes.
IconImage readImage(std::span<const unsigned char> bytes, size_t index, size_t directoryEnd,
                    const std::string& name) {
    // For index 1 the entry starts at 6 + 16 = 22, so its size field is at 30 and its offset field
    // at 34. Messages count images from 1, so this one is "image 2".
    const size_t entry = kHeaderSize + index * kEntrySize;
    const std::string image = "image " + std::to_string(index + 1);
    // 64-bit sums: a 32-bit offset plus a 32-bit size must not wrap into the file.
    const uint64_t size = readU32(bytes, entry + 8);
    const uint64_t offset = readU32(bytes, entry + 12);
    if (size == 0) {
        notAnIcon(name, image + " is empty");
    }
    if (offset + size > bytes.size()) {
        notAnIcon(name, image + " lies outside the file");
    }
    // Data may start right at the directory's end: with two images that is 6 + 2 * 16 = 38, so
    // offset 38 passes and 37 is refused.
    if (offset < directoryEnd) {
        notAnIcon(name, image + " overlaps the icon directory");
    }
    IconImage result;
    result.width = bytes[entry];
    result.height = bytes[entry + 1];
    result.colorCount = bytes[entry + 2];
    result.planes = readU16(bytes, entry + 4);
    result.bitCount = readU16(bytes, entry + 6);
    // Both casts fit, because offset + size was found to be at most bytes.size().
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    result.bytes.assign(first, first + static_cast<std::ptrdiff_t>(size));
    return result;
}

}  // namespace

std::vector<IconImage> parseIconFile(std::span<const unsigned char> bytes,
                                     const std::string& nameForMessages) {
    checkHeader(bytes, nameForMessages);
    const size_t count = readU16(bytes, 4);
    if (count == 0) {
        notAnIcon(nameForMessages, "it holds no image");
    }
    // The count is a 16-bit value, so this is at most 6 + 65535 * 16 = 1048566 and cannot
    // overflow.
    const size_t directoryEnd = kHeaderSize + count * kEntrySize;
    if (directoryEnd > bytes.size()) {
        notAnIcon(nameForMessages,
                  "the directory of " + std::to_string(count) + " images is cut short");
    }
    std::vector<IconImage> images;
    images.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        images.push_back(readImage(bytes, index, directoryEnd, nameForMessages));
    }
    return images;
}

// The temporary file buffer lives until parsing returns, and each image holds its own copy of its
// bytes, so nothing refers to the buffer afterwards.
std::vector<IconImage> readIconFile(const std::filesystem::path& path) {
    return parseIconFile(readWholeFile(path), path.string());
}

}  // namespace pack
