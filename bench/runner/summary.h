#pragma once

// What the rounds come to: medians and interquartile ranges of per-round
// ratios, the launcher's split, memory and instruction counts, and the goals.

#include <optional>
#include <string>
#include <vector>

#include "measurements.h"
#include "statistics.h"

namespace bench {

struct Machine {
    unsigned cores = 0;
    std::string processor;
    std::string kernel;
    std::vector<Target> targets;
    /// At the start: wall-clock figures are only comparable from a quiet
    /// machine, and the launcher's interrupt path reads every process's
    /// /proc entry.
    std::string loadAverage;
    unsigned processCount = 0;
};

struct UnpackRow {
    std::string payload;
    std::string target;
    Limit limit = Limit::BytesAndMetadata;
    double launcherMs = 0, tarMs = 0;
    std::optional<double> byteFloorMs, metadataFloorMs, syscallFloorMs;
    Spread launcherOverTar;
    /// Over the floor that the payload is judged against (Limit).
    Spread launcherOverFloor;
    /// Over the syscall floor where that is not the judged one.
    std::optional<Spread> launcherOverSyscallFloor;
    Split splitMs;            // medians
    double removalShare = 0;  // of the launcher's own total
    /// The fixed cost, on the payload with nothing but the application: the
    /// start floors over tar+rm and the launcher over them.
    std::optional<Spread> forkFloorOverTar, launcherOverForkFloor;
    std::optional<Spread> cloneFloorOverTar;
    /// Milliseconds from SIGINT to the launcher's end, the application
    /// quitting at once.
    std::optional<Spread> interruptMs;
    /// The launcher packed just before each run, and the launcher dropped
    /// from the page cache and run once before each run.
    std::optional<double> freshLauncherMs, rereadLauncherMs;
    std::optional<Spread> rereadOverFresh;
    std::optional<Split> freshSplitMs, rereadSplitMs;
};

struct CompressedRow {
    std::string payload;
    int level = 0;
    bool hasWalk = false;  // the walk and zstd | tar run at kTarComparisonLevel only
    double walkMs = 0, zstdTarMs = 0;
    Spread walkOverZstdTar;
    double decodedMegabytes = 0;
    double oursMegabytesPerSecond = 0, zstdMegabytesPerSecond = 0;
    Spread throughputOverZstd;
};

/// A launcher built with --cache: its first start (an empty cache: unpack
/// and publish) against a normal run, and a later start (published by an
/// earlier run) against the clone-and-exec floor.
struct CachedRow {
    std::string payload;
    std::string target;
    bool judged = true;  // the goals hold for the big payloads
    double firstMs = 0, normalMs = 0, laterMs = 0, cloneFloorMs = 0;
    Spread firstOverNormal;
    Spread laterOverCloneFloor;
    Split firstSplitMs, laterSplitMs;  // medians
};

/// Packing one payload: onefile-pack against the same tree made into a tar
/// file (stored: build for linux against tar -c; compressed: blob at level
/// 19 against tar -c | zstd -19 -T0).
struct PackRow {
    std::string payload;
    std::string target;
    std::string variant;       // "stored", "compressed"
    double treeMegabytes = 0;  // the regular files' content
    double oursMs = 0, theirsMs = 0;
    Spread oursOverTheirs;
    /// Medians of the peak resident memory (ru_maxrss), MiB; for the
    /// pipeline the larger of tar's and zstd's.
    double oursPeakMiB = 0, theirsPeakMiB = 0;
    /// What each wrote, bytes (the same in every round).
    double oursBytes = 0, theirsBytes = 0;
};

struct MemoryFigure {
    std::string what;
    double kibibytes = 0;
};

/// How much of a running launcher's file the kernel maps with 2 MiB pages.
struct HugePageFigure {
    std::string what;
    double mappedKibibytes = 0;  // FilePmdMapped
    double fileKibibytes = 0;
};

struct Goal {
    std::string text;
    double value = 0;
    double limit = 0;
    bool met = false;
};

struct Summary {
    Machine machine;
    /// The unpacking rounds ran (not with --pack-only).
    bool unpacked = false;
    int rounds = 0;
    double startupFloorMs = 0;
    double forkFloorMs = 0;
    double cloneFloorMs = 0;
    std::string floorCopy;  // how the syscall floor copied its bytes
    std::vector<UnpackRow> unpacking;
    std::vector<CompressedRow> compressed;
    std::vector<CachedRow> cached;
    int packRounds = 0;
    std::string packTarget;  // where the packers wrote
    /// Peak resident memory of `true` started as the packers are: the least
    /// that a packer's peak can show.
    double spawnPeakMiB = 0;
    std::vector<PackRow> packing;
    std::vector<MemoryFigure> memory;  // anonymous resident memory
    std::vector<HugePageFigure> hugePages;
    std::optional<unsigned long long> callgrindInstructions;  // the launcher on many
    std::vector<Goal> goals;
    double secondsTaken = 0;
};

Summary summarise(const RoundResults& results, const std::vector<Payload>& payloads,
                  const Machine& machine, int rounds);

/// Adds the packing rows.
void summarisePacking(Summary& summary, const RoundResults& results,
                      const std::vector<Payload>& payloads, const Target& target, int rounds,
                      PackVariants variants);

/// Adds the goals once memory and rows are in.
void judgeGoals(Summary& summary);

void printTable(const Summary& summary, FILE* out);
void writeJson(const Summary& summary, const std::filesystem::path& path);
/// The chart's data and gnuplot script; the PNG when gnuplot is there.
bool writeChart(const Summary& summary, const std::filesystem::path& directory,
                const std::filesystem::path& gnuplot);

}  // namespace bench
