#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "windows_launcher_run.h"
#include "windows_probe_report.h"

namespace fs = std::filesystem;

/// The launchers that the build packed for these tests, by file name:
/// probe.exe (probe.dll with companion.dll and a data file), no-run-code.exe
/// (companion.dll as the entry) and wrong-header.exe (bytes that are not
/// attached data).
fs::path builtLauncher(const std::wstring& name);

/// Each test gets a scratch directory of its own, holding the launchers'
/// TMP, so that listing it afterwards shows whether a run directory was
/// left behind, and their working directory.
class WindowsLauncherTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const fs::path& scratch() const { return scratch_; }
    fs::path temporaryDirectory() const { return scratch_ / L"tmp"; }
    /// What the launchers left in their TMP.
    std::vector<fs::path> leftInTemporaryDirectory() const;

    /// A copy of a built launcher below the scratch directory.
    fs::path copyOfLauncher(const std::wstring& name, const fs::path& relativeDirectory);

    /// A launch of the program with the arguments, TMP and working directory
    /// of this test.
    WindowsLaunch launchOf(const fs::path& program,
                           const std::vector<std::wstring>& arguments = {});

  private:
    fs::path scratch_;
};

/// The directory part of a path: everything before its last backslash.
std::wstring directoryPart(const std::wstring& path);
