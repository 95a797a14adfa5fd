#include "staged_output.h"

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
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        throw PackError("cannot read '" + path.string() + "': " + errnoText(errno));
    }
    // No larger than the file: a tree of many small files would otherwise
    // fill and free a whole piece for each of them.
    buffer_.resize(static_cast<size_t>(std::clamp<uint64_t>(expectedSize, 1, pieceSize)));
}

PieceReader::~PieceReader() {
    std::fclose(file_);
}

std::span<const unsigned char> PieceReader::next() {
    const size_t wanted =
        remaining_ < buffer_.size() ? static_cast<size_t>(remaining_) : buffer_.size();
    // One byte more than expected at the end tells that the file has grown.
    const size_t asked = wanted == 0 ? 1 : wanted;
    const size_t got = std::fread(buffer_.data(), 1, asked, file_);
    if (std::ferror(file_)) {
        throw PackError("cannot read '" + path_.string() + "': " + errnoText(errno));
    }
    if (got != wanted) {
        throw PackError("'" + path_.string() + "' changed size while it was being packed");
    }
    remaining_ -= got;
    return {buffer_.data(), got};
}

}  // namespace pack
