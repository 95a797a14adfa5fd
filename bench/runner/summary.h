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
};

struct UnpackRow {
    std::string payload;
    std::string target;
    double launcherMs = 0, tarMs = 0, byteFloorMs = 0, metadataFloorMs = 0;
    Spread launcherOverTar;
    Spread launcherOverLimit;  // limit: byte floor + metadata floor
    Split splitMs;             // medians
    double removalShare = 0;   // of the launcher's own total
    /// The fixed cost, on the payload with nothing but the application: the
    /// fork-and-exec floor over tar+rm (the best any launcher that forks and
    /// execs can do) and the launcher over that floor.
    std::optional<Spread> forkFloorOverTar, launcherOverForkFloor;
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
    std::vector<UnpackRow> unpacking;
    std::vector<CompressedRow> compressed;
    std::vector<MemoryFigure> memory;                         // anonymous resident memory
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
