/*
 * Maps a whole file read-only, provided its size is the one the caller expects, and unmaps it on
 * destruction. Once opened, the descriptor is closed on every way out of the constructor, since a
 * mapping stays valid without it.
 */
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pack_error.h"

namespace pack {

MappedFile::MappedFile(const std::filesystem::path& path, uint64_t expectedSize) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw PackError("cannot read '" + path.string() + "': " + errnoText(errno));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        throw PackError("cannot read '" + path.string() + "': " + errnoText(error));
    }
    if (static_cast<uint64_t>(status.st_size) != expectedSize) {
        ::close(descriptor);
        throw PackError("'" + path.string() + "' changed size while it was being packed");
    }
    size_ = static_cast<size_t>(expectedSize);
    // mmap refuses a length of zero, so an empty file leaves address_ null and bytes() returns an
    // empty span.
    if (size_ > 0) {
        void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
        const int error = errno;
        ::close(descriptor);
        if (address == MAP_FAILED) {
            throw PackError("cannot read '" + path.string() + "': " + errnoText(error));
        }
        address_ = static_cast<const unsigned char*>(address);
    } else {
        ::close(descriptor);
    }
}

MappedFile::~MappedFile() {
    if (address_ != nullptr) {
        ::munmap(const_cast<unsigned char*>(address_), size_);
    }
}

}  // namespace pack
