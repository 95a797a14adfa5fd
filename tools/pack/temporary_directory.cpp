/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction; a
 * constructor that throws leaves nothing to delete.
 */
#include "temporary_directory.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "pack_error.h"

namespace fs = std::filesystem;

namespace pack {

TemporaryDirectory::TemporaryDirectory() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
        throw PackError("no temporary directory: " + error.message());
    }
    std::string pattern = base / "onefile-pack.XXXXXX";
    // mkdtemp replaces the six X characters inside pattern itself.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw PackError("cannot create a directory in '" + base.string() +
                        "': " + errnoText(errno));
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // A destructor must not throw, so removal errors are dropped.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace pack
