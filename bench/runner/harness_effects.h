#pragma once

// How the way a harness starts and prepares its programs moves the ratio of
// the launcher to tar+rm on tiny, where both are little more than process
// starts: the benchmark's own way against one change at a time (no sync, no
// pre-read, no timing report, fork and exec, a shell, other CPU sets).

#include <cstdio>
#include <filesystem>
#include <vector>

#include "measurements.h"
#include "payloads.h"

namespace bench {

/// Runs `rounds` interleaved rounds of every variant on every target and
/// prints the launcher / tar+rm ratios. compareLauncherDirectory, when not
/// empty, holds a second prebuilt launcher (onefile-pack --launcher-dir)
/// that is measured alongside; its package goes into packDirectory.
void measureHarnessEffects(const Payload& tiny, const std::filesystem::path& tinyLauncher,
                           const std::filesystem::path& compareLauncherDirectory,
                           const std::filesystem::path& packDirectory,
                           const std::vector<Target>& targets, const Programs& programs, int rounds,
                           FILE* out);

}  // namespace bench
