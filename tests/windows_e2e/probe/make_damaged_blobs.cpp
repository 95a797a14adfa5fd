// Writes attached data that a changed or cut-short launcher file would carry,
// which the packer never writes itself: each is one zstd frame of raw blocks
// around an entry stream. Built and run on the build machine.
//
// Usage: make_damaged_blobs DIRECTORY
//   escaping-name.blob  probe.dll, inside.txt, then a name "..\escaped.txt"
//   cut-frame.blob      probe.dll, then data\big.bin whose block is cut short

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void putLittleEndian(Bytes& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

void putEntry(Bytes& stream, const std::u16string& name, const Bytes& content) {
    for (char16_t unit : name) {
        putLittleEndian(stream, unit, 2);
    }
    putLittleEndian(stream, 0, 2);
    putLittleEndian(stream, content.size(), 8);
    stream.insert(stream.end(), content.begin(), content.end());
}

Bytes textBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

/// "ZEY" and a frame of one last raw block that says it holds declaredSize
/// bytes, of which content gives what is there; filler and trailer only for
/// a frame that is whole.
Bytes attachedData(const Bytes& content, size_t declaredSize) {
    Bytes data{'Z', 'E', 'Y', 0x28, 0xB5, 0x2F, 0xFD};
    data.push_back(0x00);  // no content size, no checksum, a window descriptor follows
    data.push_back(0x38);  // a 128 KiB window: room for the block
    putLittleEndian(data, (declaredSize << 3) | 1, 3);  // raw, last
    data.insert(data.end(), content.begin(), content.end());
    if (content.size() == declaredSize) {
        putLittleEndian(data, 0, 4);
        putLittleEndian(data, data.size(), 8);
    }
    return data;
}

void write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string directory = argv[1];

    Bytes escaping;
    putEntry(escaping, u"probe.dll", textBytes("MZ, never loaded"));
    putEntry(escaping, u"inside.txt", textBytes("below the run directory"));
    putEntry(escaping, u"..\\escaped.txt", textBytes("beside the run directory"));
    putLittleEndian(escaping, 0, 2);  // the end marker: an empty name
    write(directory + "/escaping-name.blob", attachedData(escaping, escaping.size()));

    Bytes cut;
    putEntry(cut, u"probe.dll", textBytes("MZ, never loaded"));
    putEntry(cut, u"data\\big.bin", Bytes(60000, 0x5A));
    const size_t whole = cut.size();
    cut.resize(whole - 30000);
    write(directory + "/cut-frame.blob", attachedData(cut, whole));
    return 0;
}
