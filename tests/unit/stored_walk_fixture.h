#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "attached/stored_variant.h"
#include "scratch_directory.h"

/// One walk of the stored variant per test, into a run directory below a
/// scratch directory, with the umask of the worked example.
class StoredWalkTest : public ::testing::Test {
  protected:
    ~StoredWalkTest() override {
        // The launcher keeps the memo's copies for its lifetime; a test frees its own.
        for (size_t i = 0; i < attached_->createdDirectories.count; ++i) {
            free(const_cast<char*>(attached_->createdDirectories.paths[i]));
        }
    }

    /// Checks the header and unpacks; returns execTarget. The blob is copied to
    /// an array of exactly its size, so the sanitizer build sees any overread.
    std::string unpack(const std::vector<unsigned char>& blob,
                       const std::filesystem::path& runDirectory) {
        data_ = std::make_unique<unsigned char[]>(blob.size());
        memcpy(data_.get(), blob.data(), blob.size());
        if (!checkAttachedDataHeader(*attached_, data_.get(), blob.size())) {
            ADD_FAILURE() << "header rejected";
            return {};
        }
        char execTarget[kTargetPathCapacity] = {};
        unpackAttachedData(*attached_, runDirectory.c_str(), execTarget);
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
