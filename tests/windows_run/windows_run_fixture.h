#pragma once

// The Windows run sequence on Linux: the real sequence, walk and zstd stream
// over the fake Win32 layer, whose drive C: is a scratch directory, with the
// naming scripted (scripted_naming.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "attached/compressed_stream.h"
#include "compressed_blobs.h"
#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "fake_win32_run.h"
#include "run/fatal_stop.h"
#include "run/windows/child_process_windows.h"
#include "run/windows/package_settings_windows.h"
#include "run/windows/run_sequence_windows.h"
#include "run/windows/run_state_windows.h"
#include "scratch_drive.h"
#include "scripted_naming.h"
#include "stream_output.h"

namespace fs = std::filesystem;

/// The fake's own process id and module path, which the parent role's run
/// directory and child command line are made of.
inline constexpr unsigned long kOwnProcessId = 4242;
inline const std::u16string kLauncherPath = u"C:\\Apps\\launcher.exe";
inline const std::u16string kParentRunDirectory = u"C:\\Temp\\onefile_4242";

/// A package of an application DLL, a DLL beside it and a data file below.
inline Bytes applicationPackage() {
    return attachedData(rawBlockFrame(entryStream({{u"app.dll", bytesOf("MZ app")},
                                                   {u"helper.dll", bytesOf("MZ helper")},
                                                   {u"data\\greeting.txt", bytesOf("hello")}})));
}

class WindowsRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_win32::reset(drive_.root());
        scripted_naming::reset();
        forgetRun();
    }

    void TearDown() override { forgetRun(); }

    /// Runs the sequence as wWinMain would, with the given runtime arguments,
    /// under the prebuilt launcher's settings or settings().
    int run(const Bytes& attachedData, std::vector<std::u16string> arguments = {kLauncherPath}) {
        arguments_ = std::move(arguments);
        argumentPointers_.clear();
        for (std::u16string& argument : arguments_) {
            argumentPointers_.push_back(argument.data());
        }
        argumentPointers_.push_back(nullptr);
        return runLauncher(static_cast<int>(arguments_.size()), argumentPointers_.data(),
                           *settings_, attachedData.data(), attachedData.size());
    }

    /// Settings of this test's own, starting from the prebuilt launcher's.
    WindowsPackageSettings<WideChar>& settings() {
        if (!ownSettings_) {
            ownSettings_ =
                std::make_unique<WindowsPackageSettings<WideChar>>(windowsPackageSettings);
            settings_ = ownSettings_.get();
        }
        return *ownSettings_;
    }

    /// Records the DLLs that the application imports from outside its package.
    void recordExternalModules(const std::vector<std::u16string>& names) {
        WideChar* field = settings().externalModules;
        for (const std::u16string& name : names) {
            std::copy(name.begin(), name.end(), field);
            field += name.size() + 1;
        }
    }

    /// Makes this process the child role of a parent with the id 77 that runs
    /// the same executable.
    static void becomeChildRole() {
        fake_win32::setEnvironment(u"TALVEX_ONEFILE_PARENT", u"77");
        fake_win32::addProcess(77, kLauncherPath);
    }

    fs::path onDrive(const std::u16string& windowsPath) const {
        return fake_win32::hostPath(windowsPath);
    }

    std::string environment(std::u16string_view name) const {
        auto value = fake_win32::environmentValue(name);
        return value ? fake_win32::toUtf8(*value) : "(unset)";
    }

    bool driveIsEmpty() const { return fs::is_empty(drive_.root()); }

    /// Each test starts a run of its own: the process-wide state of the last
    /// one goes, the walk's remembered directories and a child role's open
    /// stream included.
    void forgetRun() {
        closeCompressedStream();
        auto& memo = compressedWalk.createdDirectories;
        for (size_t i = 0; i < memo.count; ++i) {
            free(const_cast<WideChar*>(memo.paths[i]));
        }
        memo.count = 0;
        runDirectory[0] = 0;
        runDirectoryExtended[0] = 0;
        runDirectoryLock = nullptr;  // the fake forgets its locks with its state
        applicationPath[0] = 0;
        runDirectoryInUse = false;
        runEnding = false;
        setFailureCleanup(nullptr);
        childSharesConsoleEvents = false;
        launcherModulePath[0] = 0;
        childCommandLine[0] = 0;
        recordApplicationJob(nullptr);
    }

  private:
    ScratchDrive drive_;
    std::unique_ptr<WindowsPackageSettings<WideChar>> ownSettings_;
    const WindowsPackageSettings<WideChar>* settings_ = &windowsPackageSettings;
    std::vector<std::u16string> arguments_;
    std::vector<WideChar*> argumentPointers_;
};
