#pragma once

// A compressed walk over the fake Win32 layer, its drive C: a scratch
// directory; the tests' way to open the stream and unpack.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "attached/compressed_stream.h"
#include "attached/compressed_variant.h"
#include "compressed_blobs.h"
#include "fake_win32.h"
#include "scratch_drive.h"

namespace fs = std::filesystem;

/// The worked example unpacked into C:\T\r: the drive holds exactly these.
inline const std::vector<fs::path> kWorkedExampleTree{"T", "T/r", "T/r/d", "T/r/d/x", "T/r/run"};

class CompressedWalkTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_win32::reset(drive_.root()); }
    void TearDown() override { finishWalk(); }

    /// For the next case of a table: an empty drive, a fresh fake, a new walk.
    void startOver() {
        finishWalk();
        for (const auto& item : fs::directory_iterator(drive_.root())) {
            fs::remove_all(item.path());
        }
        fake_win32::reset(drive_.root());
        attached_ = std::make_unique<CompressedAttachedData>();
        applicationDllPath_[0] = 0;
    }

    void finishWalk() {
        if (opened_) {
            closeCompressedStream();
            opened_ = false;
        }
        // The memo's copies live until the process ends in the launcher; here
        // each test owns its walk.
        auto& memo = attached_->createdDirectories;
        for (size_t i = 0; i < memo.count; ++i) {
            free(const_cast<WideChar*>(memo.paths[i]));
        }
        memo.count = 0;
    }

    void open(Bytes data) {
        data_ = std::move(data);
        ASSERT_TRUE(checkAttachedDataHeader(data_.data(), data_.size()));
        openCompressedStream(data_.data(), data_.size());
        opened_ = true;
    }

    void unpack(const std::u16string& runDirectory, bool firstNameOnly = false) {
        unpackAttachedData(*attached_, runDirectory.c_str(), firstNameOnly, applicationDllPath_);
    }

    void openAndUnpack(Bytes data, const std::u16string& runDirectory) {
        open(std::move(data));
        unpack(runDirectory);
    }

    fs::path onDrive(const std::u16string& windowsPath) const {
        return fake_win32::hostPath(windowsPath);
    }

    std::u16string applicationDllPath() const { return applicationDllPath_; }

    /// Everything on the drive, relative to its root, in order.
    std::vector<fs::path> driveTree() const {
        std::vector<fs::path> tree;
        for (const auto& item : fs::recursive_directory_iterator(drive_.root())) {
            tree.push_back(fs::relative(item.path(), drive_.root()));
        }
        std::sort(tree.begin(), tree.end());
        return tree;
    }

    ScratchDrive drive_;
    std::unique_ptr<CompressedAttachedData> attached_ = std::make_unique<CompressedAttachedData>();
    WideChar applicationDllPath_[kTargetPathCapacity] = {};
    Bytes data_;
    bool opened_ = false;
};
