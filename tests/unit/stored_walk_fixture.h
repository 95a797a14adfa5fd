#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "attached/checksum.h"
#include "attached/stored_variant.h"
#include "scratch_directory.h"

/// One walk of the stored variant per test, into a run directory below a
/// scratch directory, with the umask of the worked example.
class StoredWalkTest : public ::testing::Test {
  protected:
    /// Checks the header and unpacks into the run directory, made first as
    /// the run sequence makes it; returns execTarget. The blob is copied to an
    /// array of exactly its size, so the sanitizer build sees any overread.
    /// The checksum that the walk expects is the blob's own unless given.
    std::string unpack(const std::vector<unsigned char>& blob,
                       const std::filesystem::path& runDirectory,
                       std::optional<uint64_t> checksum = std::nullopt) {
        data_ = std::make_unique<unsigned char[]>(blob.size());
        memcpy(data_.get(), blob.data(), blob.size());
        if (!checkAttachedDataHeader(*attached_, data_.get(), blob.size())) {
            ADD_FAILURE() << "header rejected";
            return {};
        }
        std::filesystem::create_directories(runDirectory.parent_path());
        mkdir(runDirectory.c_str(), 0700);  // as the run sequence makes it
        const int descriptor = open(runDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        char execTarget[kTargetPathCapacity] = {};
        unpackAttachedData(*attached_, descriptor, runDirectory.c_str(),
                           checksum.value_or(checksumOf(blob.data(), blob.size())), execTarget);
        close(descriptor);
        return execTarget;
    }

    std::filesystem::path runDirectory() const { return scratch_.path() / "run"; }

    ScopedUmask umask_{022};
    ScratchDirectory scratch_;
    std::unique_ptr<StoredAttachedData> attached_ = std::make_unique<StoredAttachedData>();
    std::unique_ptr<unsigned char[]> data_;
};

/// Every path below root, relative, with its kind: 'd', 'f' or 'l'.
inline std::map<std::string, char> treeOf(const std::filesystem::path& root) {
    std::map<std::string, char> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        char kind = item.is_symlink() ? 'l' : item.is_directory() ? 'd' : 'f';
        tree[item.path().lexically_relative(root).string()] = kind;
    }
    return tree;
}
