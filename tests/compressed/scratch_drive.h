#pragma once

#include <filesystem>

#include "scratch_directory.h"

/// A scratch directory that stands for the fake drive C:.
class ScratchDrive : public ScratchDirectory {
  public:
    const std::filesystem::path& root() const { return path(); }
};
