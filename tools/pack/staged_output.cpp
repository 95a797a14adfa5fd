#include "staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "pack_error.h"

namespace fs = std::filesystem;

namespace pack {

StagedOutput::StagedOutput(fs::path destination) : destination_(std::move(destination)) {
    fs::path directory = destination_.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    // Hidden, and named after the destination, in case it is ever left behind.
    std::string name = ".";
    name += destination_.filename().string();
    name += ".XXXXXX";
    std::string pattern = directory / name;
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw PackError("cannot create '" + destination_.string() + "': " + errnoText(errno));
    }
    ::close(descriptor);
    staging_ = pattern;
}

StagedOutput::~StagedOutput() {
    if (!committed_) {
        std::error_code ignored;
        fs::remove(staging_, ignored);
    }
}

void StagedOutput::commit(mode_t mode) {
    if (::chmod(staging_.c_str(), mode) != 0) {
        throw PackError("cannot set the mode of '" + staging_.string() + "': " + errnoText(errno));
    }
    if (std::rename(staging_.c_str(), destination_.c_str()) != 0) {
        throw PackError("cannot write '" + destination_.string() + "': " + errnoText(errno));
    }
    committed_ = true;
}

ByteWriter::ByteWriter(const fs::path& path) : file_(path), region_(file_, 0) {}

void ByteWriter::close() {
    region_.finish();
    file_.finish(region_.end());
}

PieceReader::PieceReader(const fs::path& path, uint64_t expectedSize, size_t pieceSize)
    : path_(path), remaining_(expectedSize) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ == -1) {
        throw PackError("cannot read '" + path.string() + "': " + errnoText(errno));
    }
    // One byte more than the file: a file that fits is read, and its end
    // seen, in one call. No larger than that, so that a tree of many small
    // files does not fill and free a whole piece for each of them.
    buffer_.resize(static_cast<size_t>(std::min<uint64_t>(expectedSize, pieceSize - 1) + 1));
}

PieceReader::~PieceReader() {
    ::close(descriptor_);
}

std::span<const unsigned char> PieceReader::next() {
    if (finished_) {
        return {};
    }
    // Where the rest fits, one byte more is asked for: getting it means the
    // file has grown.
    const bool last = remaining_ < buffer_.size();
    const size_t asked = last ? static_cast<size_t>(remaining_) + 1 : buffer_.size();
    const size_t wanted = last ? static_cast<size_t>(remaining_) : asked;
    size_t got = 0;
    while (got < asked) {
        const size_t requested = asked - got;
        const ssize_t count = ::read(descriptor_, buffer_.data() + got, requested);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw PackError("cannot read '" + path_.string() + "': " + errnoText(errno));
        }
        got += static_cast<size_t>(count);
        // A regular file reads short only at its end: once all that was
        // expected is in, a short read has found the end.
        if (count == 0 || (got >= wanted && static_cast<size_t>(count) < requested)) {
            break;
        }
    }
    if (got != wanted) {
        throw PackError("'" + path_.string() + "' changed size while it was being packed");
    }
    remaining_ -= got;
    finished_ = last;
    return {buffer_.data(), got};
}

}  // namespace pack
