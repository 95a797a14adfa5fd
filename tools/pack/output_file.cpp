/*
 * Writes a file at given offsets and streams long runs of bytes into it through a buffer.
 * RegionWriter gathers a full piece, shows it to the observer and passes it to
 * OutputFile::writeAt, leaving out aligned blocks of zeros. The writer must be finished before its
 * file: the first call flushes the last piece, the second sets the length, which also covers a
 * hole at the end, and closes the descriptor.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "pack_error.h"

namespace pack {

namespace {

constexpr uint64_t kHoleBlock = 2 << 20;

bool allZero(std::span<const unsigned char> bytes) {
    // Comparing the bytes with themselves shifted by one shows that each equals the one before it,
    // and so the first, which is zero.
    return bytes.empty() ||
           (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor_ < 0) {
        fail("open");
    }
}

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void OutputFile::writeAt(uint64_t offset, std::span<const unsigned char> bytes) {
    const unsigned char* at = bytes.data();
    size_t left = bytes.size();
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t written = ::pwrite(descriptor_, at, left, static_cast<off_t>(offset));
        if (written <= 0) {
            fail("write");
        }
        at += written;
        offset += static_cast<uint64_t>(written);
        left -= static_cast<size_t>(written);
    }
}

void OutputFile::finish(uint64_t size) {
    if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0) {
        fail("write");
    }
    const int descriptor = descriptor_;
    // Cleared before close, so that the destructor does not close the descriptor a second time
    // when fail throws.
    descriptor_ = -1;
    if (::close(descriptor) != 0) {
        fail("write");
    }
}

void OutputFile::fail(const char* what) const {
    throw PackError(std::string("cannot ") + what + " '" + path_.string() +
                    "': " + errnoText(errno));
}

RegionWriter::RegionWriter(OutputFile& file, uint64_t start, PieceObserver observer)
    : file_(file), start_(start), observer_(std::move(observer)) {
    buffer_.reserve(kPieceSize);
}

void RegionWriter::take(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const size_t room = kPieceSize - buffer_.size();
        const size_t piece = std::min(room, bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(piece));
        bytes = bytes.subspan(piece);
        if (buffer_.size() == kPieceSize) {
            writeOut(buffer_);
            buffer_.clear();
        }
    }
}

void RegionWriter::finish() {
    writeOut(buffer_);
    buffer_.clear();
    buffer_.shrink_to_fit();
}

void RegionWriter::writeOut(std::span<const unsigned char> piece) {
    if (piece.empty()) {
        return;
    }
    const uint64_t offset = start_ + flushed_;
    // The observer also gets the zeros that become holes, so it sees the region's full content.
    if (observer_) {
        observer_(offset, piece);
    }
    // Whole blocks of zeros are skipped; the bytes between them go out in
    // one write each.
    size_t runStart = 0;
    size_t at = 0;
    while (at < piece.size()) {
        const uint64_t position = offset + at;
        // Steps end at 2 MiB boundaries of the file, not of the piece: from position 3 MiB the
        // first step is 1 MiB long and is written even if it is all zeros.
        const size_t length =
            std::min<uint64_t>(piece.size() - at, kHoleBlock - position % kHoleBlock);
        if (length == kHoleBlock && allZero(piece.subspan(at, length))) {
            file_.writeAt(offset + runStart, piece.subspan(runStart, at - runStart));
            runStart = at + length;
        }
        at += length;
    }
    file_.writeAt(offset + runStart, piece.subspan(runStart));
    flushed_ += piece.size();
}

}  // namespace pack
