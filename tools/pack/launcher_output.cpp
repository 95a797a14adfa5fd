#include "launcher_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pack_error.h"
#include "staged_output.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

constexpr size_t kAttachedDataPieceSize = 8 << 20;

class OutputFile {
  public:
    explicit OutputFile(const fs::path& path) : path_(path) {
        descriptor_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (descriptor_ < 0) {
            fail("open");
        }
    }
    ~OutputFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void writeAt(uint64_t offset, const unsigned char* bytes, uint64_t count) {
        while (count > 0) {
            const ssize_t written = ::pwrite(descriptor_, bytes, count, static_cast<off_t>(offset));
            if (written <= 0) {
                fail("write");
            }
            bytes += written;
            offset += static_cast<uint64_t>(written);
            count -= static_cast<uint64_t>(written);
        }
    }

    /// Sets the file's size: what was never written stays a hole.
    void finish(uint64_t size) {
        if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0) {
            fail("write");
        }
        if (::close(descriptor_) != 0) {
            descriptor_ = -1;
            fail("write");
        }
        descriptor_ = -1;
    }

  private:
    [[noreturn]] void fail(const char* what) const {
        throw PackError(std::string("cannot ") + what + " '" + path_.string() +
                        "': " + errnoText(errno));
    }

    fs::path path_;
    int descriptor_ = -1;
};

}  // namespace

void PeChecksum::add(uint64_t offset, const unsigned char* bytes, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // A byte at an odd offset is the high half of its word.
        sum_ += static_cast<uint64_t>(bytes[i]) << (((offset + i) & 1) * 8);
        if (sum_ > 0xFFFFFFFFu) {
            sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
        }
    }
}

uint32_t PeChecksum::finish(uint64_t fileLength) const {
    uint64_t sum = sum_;
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + fileLength);
}

void writeLauncherOutput(const LauncherOutput& output, const fs::path& blob,
                         uint64_t attachedDataLength, const fs::path& path) {
    OutputFile file(path);
    PeChecksum checksum;

    for (const OutputPiece& piece : output.pieces) {
        if (!piece.isAttachedData) {
            file.writeAt(piece.offset, piece.bytes.data(), piece.bytes.size());
            if (output.peChecksumOffset) {
                checksum.add(piece.offset, piece.bytes.data(), piece.bytes.size());
            }
            continue;
        }
        // Pieces of 8 MiB from a 2 MiB boundary: the page cache then keeps
        // the data in folios that are large enough for the kernel to map
        // them with huge pages (see elf_launcher.h).
        PieceReader reader(blob, attachedDataLength, kAttachedDataPieceSize);
        uint64_t offset = piece.offset;
        for (auto bytes = reader.next(); !bytes.empty(); bytes = reader.next()) {
            file.writeAt(offset, bytes.data(), bytes.size());
            if (output.peChecksumOffset) {
                checksum.add(offset, bytes.data(), bytes.size());
            }
            offset += bytes.size();
        }
    }
    if (output.peChecksumOffset) {
        unsigned char field[4];
        const uint32_t value = checksum.finish(output.size);
        for (unsigned i = 0; i < 4; ++i) {
            field[i] = static_cast<unsigned char>(value >> (8 * i));
        }
        file.writeAt(*output.peChecksumOffset, field, sizeof field);
    }
    file.finish(output.size);
}

}  // namespace pack
