#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher_process.h"

namespace fs = std::filesystem;

/// What the probe application's "report" step printed.
struct ProbeReport {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> variables;  // the TALVEX_* variables that were set
    fs::path executable;                           // the application's own file

    static ProbeReport parse(const std::string& output);
    std::optional<std::string> variable(const std::string& name) const;
};

/// Each test gets a scratch directory of its own, with the launchers' TMPDIR
/// in it, so that listing that directory afterwards shows whether a run
/// directory was left behind.
class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const fs::path& scratch() const { return scratch_; }
    /// The TMPDIR of every launcher a test starts; empty at the start.
    fs::path temporaryDirectory() const { return scratch_ / "tmp"; }
    /// What the launchers left in their TMPDIR.
    std::vector<fs::path> leftInTemporaryDirectory() const;

    /// A launcher made by the packer from a tree holding the probe
    /// application as its entry; packed once per test.
    const fs::path& probeLauncher();

    /// A launcher made by the packer's link step from attached data given byte by byte.
    fs::path linkLauncher(const std::string& name, const std::string& attachedData);

    /// Starts a launcher by its absolute path with the given arguments and
    /// the test's TMPDIR.
    LaunchOptions runOf(const fs::path& launcher, const std::vector<std::string>& arguments);

    /// Starts the probe launcher with the given steps.
    LaunchOptions probeRun(const std::vector<std::string>& steps) {
        return runOf(probeLauncher(), steps);
    }

  private:
    fs::path scratch_;
    fs::path probeLauncher_;
};

/// Attached data with the trailer added: the byte count before it, 64-bit little-endian.
std::string withTrailer(const std::string& bytes);

/// Runs the packer with the given arguments; throws with its messages when it
/// fails. build and link make launchers of the suite's architecture
/// (ONEFILE_E2E_ARCHITECTURE), whatever machine runs the suite.
void runPacker(const std::vector<std::string>& arguments);

/// The system call the process is blocked in, from /proc/<pid>/syscall;
/// nothing while it runs or once it is gone.
std::optional<long> currentSystemCall(pid_t pid);

/// Returns once the process is blocked in one of the given system calls;
/// throws when that does not happen within 30 s.
void waitUntilInSystemCall(pid_t pid, std::initializer_list<long> calls);

/// Returns once the process is sleeping (nanosleep, usleep).
void waitUntilSleeping(pid_t pid);

/// Returns once the launcher waits out a grace period: asleep, or polling
/// its application's end.
void waitUntilInGracePeriod(pid_t launcher);

/// The first child of the process, waiting for one to appear.
pid_t waitForChildOf(pid_t parent);
