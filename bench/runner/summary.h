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
    int rounds = 0;
    double startupFloorMs = 0;
    double forkFloorMs = 0;
    double cloneFloorMs = 0;
    std::string floorCopy;  // how the syscall floor copied its bytes
    std::vector<UnpackRow> unpacking;
    std::vector<CompressedRow> compressed;
    std::vector<MemoryFigure> memory;  // anonymous resident memory
    std::vector<HugePageFigure> hugePages;
    std::optional<unsigned long long> callgrindInstructions;  // the launcher on many
    std::vector<Goal> goals;
    double secondsTaken = 0;
};

Summary summarise(const RoundResults& results, const std::vector<Payload>& payloads,
                  const Machine& machine, int rounds);

/// Adds the goals once memory and rows are in.
void judgeGoals(Summary& summary);

void printTable(const Summary& summary, FILE* out);
void writeJson(const Summary& summary, const std::filesystem::path& path);
/// The chart's data and gnuplot script; the PNG when gnuplot is there.
bool writeChart(const Summary& summary, const std::filesystem::path& directory,
                const std::filesystem::path& gnuplot);

}  // namespace bench
