#include "summary.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "processes.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr double kMegabyte = 1e6;

const std::vector<double>& secondsOf(const RoundResults& results, const std::string& key) {
    auto found = results.seconds.find(key);
    if (found == results.seconds.end()) {
        throw std::runtime_error("no timings for " + key);
    }
    return found->second;
}

double medianMs(const RoundResults& results, const std::string& key) {
    return spreadOf(secondsOf(results, key)).median * 1e3;
}

/// Per-round ratio of two methods' times, or of one to the sum of two.
Spread ratioSpread(const std::vector<double>& numerator, const std::vector<double>& first,
                   const std::vector<double>* second = nullptr) {
    std::vector<double> ratios;
    for (size_t round = 0; round < numerator.size(); ++round) {
        double denominator = first[round] + (second != nullptr ? (*second)[round] : 0);
        ratios.push_back(numerator[round] / denominator);
    }
    return spreadOf(ratios);
}

Split medianSplit(const std::vector<Split>& splits) {
    auto component = [&](double Split::*field) {
        std::vector<double> values;
        for (const Split& split : splits) {
            values.push_back(split.*field / 1e3);
        }
        return spreadOf(values).median;
    };
    return {component(&Split::prepare), component(&Split::unpack), component(&Split::start),
            component(&Split::remove)};
}

double removalShare(const std::vector<Split>& splits) {
    std::vector<double> shares;
    for (const Split& split : splits) {
        double total = split.prepare + split.unpack + split.start + split.remove;
        shares.push_back(total > 0 ? split.remove / total : 0);
    }
    return spreadOf(shares).median;
}

std::string spreadText(const Spread& spread) {
    char text[64];
    snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", spread.median, spread.lowerQuartile,
             spread.upperQuartile);
    return text;
}

std::string splitText(const Split& split) {
    char text[64];
    snprintf(text, sizeof text, "%.2f/%.2f/%.2f ms", split.unpack, split.start, split.remove);
    return text;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonSpread(const Spread& spread) {
    char text[160];
    snprintf(text, sizeof text, "{\"median\": %.4f, \"q1\": %.4f, \"q3\": %.4f}", spread.median,
             spread.lowerQuartile, spread.upperQuartile);
    return text;
}

std::string number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : "null";
}

std::string optionalSpread(const std::optional<Spread>& spread) {
    return spread ? jsonSpread(*spread) : "null";
}

std::string jsonSplit(const Split& split) {
    return "{\"prepare\": " + number(split.prepare) + ", \"unpack\": " + number(split.unpack) +
           ", \"start\": " + number(split.start) + ", \"remove\": " + number(split.remove) + "}";
}

/// The per-round times of key, when that job ran.
const std::vector<double>* optionalSeconds(const RoundResults& results, const std::string& key) {
    auto found = results.seconds.find(key);
    return found == results.seconds.end() ? nullptr : &found->second;
}

std::optional<double> optionalMedianMs(const RoundResults& results, const std::string& key) {
    const std::vector<double>* seconds = optionalSeconds(results, key);
    if (seconds == nullptr) {
        return std::nullopt;
    }
    return spreadOf(*seconds).median * 1e3;
}

Spread scaled(Spread spread, double factor) {
    return {spread.median * factor, spread.lowerQuartile * factor, spread.upperQuartile * factor};
}

const char* limitName(Limit limit) {
    switch (limit) {
        case Limit::BytesAndMetadata:
            return "bytes+metadata";
        case Limit::SyscallFloor:
            return "syscall floor";
        case Limit::CloneAndExec:
            return "clone-and-exec";
    }
    return "?";
}

}  // namespace

Summary summarise(const RoundResults& results, const std::vector<Payload>& payloads,
                  const Machine& machine, int rounds) {
    Summary summary;
    summary.machine = machine;
    summary.rounds = rounds;
    summary.startupFloorMs = medianMs(results, jobKey(Method::StartupFloor, "-", "-"));
    summary.forkFloorMs = medianMs(results, jobKey(Method::ForkFloor, "-", "-"));
    summary.cloneFloorMs = medianMs(results, jobKey(Method::CloneFloor, "-", "-"));
    const auto& forkFloor = secondsOf(results, jobKey(Method::ForkFloor, "-", "-"));
    const auto& cloneFloor = secondsOf(results, jobKey(Method::CloneFloor, "-", "-"));
    for (const Target& target : machine.targets) {
        for (const Payload& payload : payloads) {
            auto key = [&](Method method) { return jobKey(method, payload.name, target.label); };
            UnpackRow row;
            row.payload = payload.name;
            row.target = target.label;
            row.limit = payload.limit;
            row.launcherMs = medianMs(results, key(Method::Launcher));
            row.tarMs = medianMs(results, key(Method::Tar));
            row.byteFloorMs = optionalMedianMs(results, key(Method::ByteFloor));
            row.metadataFloorMs = optionalMedianMs(results, key(Method::MetadataFloor));
            row.syscallFloorMs = optionalMedianMs(results, key(Method::SyscallFloor));
            const auto& launcher = secondsOf(results, key(Method::Launcher));
            const auto& tar = secondsOf(results, key(Method::Tar));
            row.launcherOverTar = ratioSpread(launcher, tar);
            const auto* syscallFloor = optionalSeconds(results, key(Method::SyscallFloor));
            switch (payload.limit) {
                case Limit::BytesAndMetadata:
                    row.launcherOverFloor =
                        ratioSpread(launcher, secondsOf(results, key(Method::ByteFloor)),
                                    &secondsOf(results, key(Method::MetadataFloor)));
                    if (syscallFloor != nullptr) {
                        row.launcherOverSyscallFloor = ratioSpread(launcher, *syscallFloor);
                    }
                    break;
                case Limit::SyscallFloor:
                    row.launcherOverFloor =
                        ratioSpread(launcher, secondsOf(results, key(Method::SyscallFloor)));
                    break;
                case Limit::CloneAndExec:
                    row.launcherOverFloor = ratioSpread(launcher, cloneFloor);
                    row.forkFloorOverTar = ratioSpread(forkFloor, tar);
                    row.launcherOverForkFloor = ratioSpread(launcher, forkFloor);
                    row.cloneFloorOverTar = ratioSpread(cloneFloor, tar);
                    break;
            }
            if (const auto* interrupt = optionalSeconds(results, key(Method::Interrupt))) {
                row.interruptMs = scaled(spreadOf(*interrupt), 1e3);
            }
            const auto& splits =
                results.splits.at(splitKey(Method::Launcher, payload.name, target.label));
            row.splitMs = medianSplit(splits);
            row.removalShare = removalShare(splits);
            const auto* fresh = optionalSeconds(results, key(Method::FreshLauncher));
            const auto* reread = optionalSeconds(results, key(Method::RereadLauncher));
            if (fresh != nullptr && reread != nullptr) {
                row.freshLauncherMs = spreadOf(*fresh).median * 1e3;
                row.rereadLauncherMs = spreadOf(*reread).median * 1e3;
                row.rereadOverFresh = ratioSpread(*reread, *fresh);
                row.freshSplitMs = medianSplit(
                    results.splits.at(splitKey(Method::FreshLauncher, payload.name, target.label)));
                row.rereadSplitMs = medianSplit(results.splits.at(
                    splitKey(Method::RereadLauncher, payload.name, target.label)));
            }
            summary.unpacking.push_back(row);
        }
    }
    const Target& primary = machine.targets.front();
    for (const Payload& payload : payloads) {
        if (!payload.compressed) {
            continue;
        }
        for (int level : kCompressionLevels) {
            std::string onTarget = primary.label + "-L" + std::to_string(level);
            std::string alone = "--L" + std::to_string(level);
            auto key = [&](Method method, const std::string& where) {
                return jobKey(method, payload.name, where);
            };
            CompressedRow row;
            row.payload = payload.name;
            row.level = level;
            row.hasWalk = level == kTarComparisonLevel;
            if (row.hasWalk) {
                row.walkMs = medianMs(results, key(Method::CompressedWalk, onTarget));
                row.zstdTarMs = medianMs(results, key(Method::ZstdTar, onTarget));
                row.walkOverZstdTar =
                    ratioSpread(secondsOf(results, key(Method::CompressedWalk, onTarget)),
                                secondsOf(results, key(Method::ZstdTar, onTarget)));
            }
            row.decodedMegabytes = static_cast<double>(payload.decodedBytes(level)) / kMegabyte;
            const auto& ours = secondsOf(results, key(Method::DecodeOurs, alone));
            const auto& zstd = secondsOf(results, key(Method::DecodeZstd, alone));
            row.oursMegabytesPerSecond = row.decodedMegabytes / spreadOf(ours).median;
            row.zstdMegabytesPerSecond = row.decodedMegabytes / spreadOf(zstd).median;
            row.throughputOverZstd = ratioSpread(zstd, ours);  // time ratio inverted
            summary.compressed.push_back(row);
        }
    }
    return summary;
}

/// The launcher's goals per payload: over tar+rm and over the payload's floor.
struct PayloadGoals {
    const char* payload;
    double overTar;
    double overFloor;
};

constexpr PayloadGoals kPayloadGoals[] = {
    {"deep", 0.90, 1.10}, {"py", 0.85, 1.15},   {"big", 0.50, 1.00},
    {"tiny", 0.60, 1.10}, {"many", 0.85, 1.30},
};
constexpr double kInterruptGoalMs = 10;
constexpr double kLauncherMemoryGoalMiB = 1;
constexpr double kCompressedMemoryGoalMiB = 12;

void judgeGoals(Summary& summary) {
    auto add = [&](std::string text, double value, double limit, bool atMost) {
        summary.goals.push_back(
            {std::move(text), value, limit, atMost ? value <= limit : value >= limit});
    };
    auto limitText = [](double limit) {
        char text[16];
        snprintf(text, sizeof text, "%.2f", limit);
        return std::string(text);
    };
    for (const PayloadGoals& goals : kPayloadGoals) {
        for (const UnpackRow& row : summary.unpacking) {
            if (row.payload != goals.payload) {
                continue;
            }
            const std::string where = " on " + row.payload + " (" + row.target + ")";
            add("launcher / tar+rm <= " + limitText(goals.overTar) + where,
                row.launcherOverTar.median, goals.overTar, true);
            add("launcher / " + std::string(limitName(row.limit)) +
                    " <= " + limitText(goals.overFloor) + where,
                row.launcherOverFloor.median, goals.overFloor, true);
        }
    }
    for (const UnpackRow& row : summary.unpacking) {
        if (row.interruptMs) {
            add("interrupt to exit <= 10 ms, ms (" + row.target + ")", row.interruptMs->median,
                kInterruptGoalMs, true);
        }
    }
    for (const CompressedRow& row : summary.compressed) {
        add("compressed decode >= 1.0x zstd -d on " + row.payload + " at level " +
                std::to_string(row.level),
            row.throughputOverZstd.median, 1.0, false);
    }
    for (const MemoryFigure& figure : summary.memory) {
        if (figure.what.rfind("compressed walk, big", 0) == 0) {
            add("anonymous memory <= 12 MiB, MiB: " + figure.what, figure.kibibytes / 1024,
                kCompressedMemoryGoalMiB, true);
        }
        if (figure.what.rfind("launcher-linux", 0) == 0) {
            add("anonymous memory <= 1 MiB, MiB: " + figure.what, figure.kibibytes / 1024,
                kLauncherMemoryGoalMiB, true);
        }
    }
}

void printTable(const Summary& summary, FILE* out) {
    const Machine& machine = summary.machine;
    fprintf(out, "\nMachine: %u cores, %s, Linux %s\n", machine.cores, machine.processor.c_str(),
            machine.kernel.c_str());
    fprintf(out, "At the start: load average %s, %u processes\n", machine.loadAverage.c_str(),
            machine.processCount);
    for (const Target& target : machine.targets) {
        fprintf(out, "Target %-4s %s (%s)\n", target.label.c_str(),
                target.root.parent_path().c_str(), target.fileSystem.c_str());
    }
    fprintf(out,
            "%d counted rounds after one warm-up; times are medians, ratios the median "
            "[interquartile range] of per-round ratios.\n",
            summary.rounds);
    fprintf(out, "Start-up floor (the trivial application alone): %.2f ms\n",
            summary.startupFloorMs);
    fprintf(out,
            "Fork-and-exec floor (a program that only forks, execs the application and waits): "
            "%.2f ms\n",
            summary.forkFloorMs);
    fprintf(out, "Clone-and-exec floor (the same with vfork, static as the launcher): %.2f ms\n",
            summary.cloneFloorMs);
    fprintf(out, "Syscall floor: makes, runs and removes the known tree, bytes by %s\n\n",
            summary.floorCopy.c_str());
    auto optionalMs = [](const std::optional<double>& value) {
        char text[32] = "        -";
        if (value) {
            snprintf(text, sizeof text, "%7.2fms", *value);
        }
        return std::string(text);
    };
    fprintf(out, "%-6s %-5s %9s %9s %9s %9s %9s  %-18s %-18s %-14s %-26s %6s\n", "target", "load",
            "launcher", "tar+rm", "bytes", "metadata", "syscalls", "launcher/tar", "launcher/floor",
            "floor", "split unpack/start/remove", "remove");
    for (const UnpackRow& row : summary.unpacking) {
        char split[64];
        snprintf(split, sizeof split, "%.2f/%.2f/%.2f ms", row.splitMs.unpack, row.splitMs.start,
                 row.splitMs.remove);
        fprintf(out, "%-6s %-5s %7.2fms %7.2fms %s %s %s  %-18s %-18s %-14s %-26s %5.0f%%\n",
                row.target.c_str(), row.payload.c_str(), row.launcherMs, row.tarMs,
                optionalMs(row.byteFloorMs).c_str(), optionalMs(row.metadataFloorMs).c_str(),
                optionalMs(row.syscallFloorMs).c_str(), spreadText(row.launcherOverTar).c_str(),
                spreadText(row.launcherOverFloor).c_str(), limitName(row.limit), split,
                row.removalShare * 100);
    }
    for (const UnpackRow& row : summary.unpacking) {
        if (row.launcherOverSyscallFloor) {
            fprintf(out, "%-6s %-5s launcher / syscall floor %s\n", row.target.c_str(),
                    row.payload.c_str(), spreadText(*row.launcherOverSyscallFloor).c_str());
        }
    }
    for (const UnpackRow& row : summary.unpacking) {
        if (row.forkFloorOverTar) {
            fprintf(out,
                    "%-6s %-5s fork-and-exec floor / tar %s, launcher / that floor %s; "
                    "clone-and-exec floor / tar %s\n",
                    row.target.c_str(), row.payload.c_str(),
                    spreadText(*row.forkFloorOverTar).c_str(),
                    spreadText(*row.launcherOverForkFloor).c_str(),
                    spreadText(*row.cloneFloorOverTar).c_str());
        }
    }
    for (const UnpackRow& row : summary.unpacking) {
        if (row.interruptMs) {
            fprintf(out,
                    "%-6s %-5s interrupt to exit (SIGINT to the launcher until it is reaped, the "
                    "application quitting at once): %s ms\n",
                    row.target.c_str(), row.payload.c_str(), spreadText(*row.interruptMs).c_str());
        }
    }
    bool pageCacheHeader = false;
    for (const UnpackRow& row : summary.unpacking) {
        if (!row.freshLauncherMs) {
            continue;
        }
        if (!pageCacheHeader) {
            fprintf(out,
                    "\nThe launcher file's page-cache state: packed just before the run (fresh) "
                    "against dropped\nfrom the page cache and run once before (re-read)\n"
                    "%-6s %-5s %9s %9s  %-18s %-26s %-26s\n",
                    "target", "load", "fresh", "re-read", "re-read/fresh",
                    "fresh unpack/start/remove", "re-read unpack/start/remove");
            pageCacheHeader = true;
        }
        fprintf(out, "%-6s %-5s %7.2fms %7.2fms  %-18s %-26s %-26s\n", row.target.c_str(),
                row.payload.c_str(), *row.freshLauncherMs, *row.rereadLauncherMs,
                spreadText(*row.rereadOverFresh).c_str(), splitText(*row.freshSplitMs).c_str(),
                splitText(*row.rereadSplitMs).c_str());
    }
    if (!summary.compressed.empty()) {
        fprintf(out,
                "\nCompressed variant (walk and zstd | tar on %s; decode-only without "
                "writing)\n",
                machine.targets.front().label.c_str());
        fprintf(out, "%-5s %5s %9s %11s  %-18s %9s %12s %12s  %-18s\n", "load", "level", "walk",
                "zstd|tar", "walk/(zstd|tar)", "decoded", "ours", "zstd -d", "ours/zstd speed");
        for (const CompressedRow& row : summary.compressed) {
            char walk[80] = "        -           -  -";
            if (row.hasWalk) {
                snprintf(walk, sizeof walk, "%7.1fms %9.1fms  %-18s", row.walkMs, row.zstdTarMs,
                         spreadText(row.walkOverZstdTar).c_str());
            }
            fprintf(out, "%-5s %5d %-42s %7.1fMB %8.0fMB/s %8.0fMB/s  %-18s\n", row.payload.c_str(),
                    row.level, walk, row.decodedMegabytes, row.oursMegabytesPerSecond,
                    row.zstdMegabytesPerSecond, spreadText(row.throughputOverZstd).c_str());
        }
    }
    fprintf(out, "\nAnonymous resident memory (RssAnon, not peak RSS):\n");
    for (const MemoryFigure& figure : summary.memory) {
        fprintf(out, "  %-44s %8.0f KiB\n", figure.what.c_str(), figure.kibibytes);
    }
    if (!summary.hugePages.empty()) {
        fprintf(out, "Launcher file mapped with 2 MiB pages (FilePmdMapped) while it waits:\n");
    }
    for (const HugePageFigure& figure : summary.hugePages) {
        fprintf(out, "  %-44s %6.1f of %6.1f MiB\n", figure.what.c_str(),
                figure.mappedKibibytes / 1024, figure.fileKibibytes / 1024);
    }
    if (summary.callgrindInstructions) {
        fprintf(out, "Instructions of launcher-linux on many (callgrind, deterministic): %llu\n",
                *summary.callgrindInstructions);
    } else {
        fprintf(out,
                "Instructions of launcher-linux on many: skipped (no valgrind, or many not "
                "selected)\n");
    }
    fprintf(out, "\nGoals:\n");
    for (const Goal& goal : summary.goals) {
        fprintf(out, "  %-6s %-64s %.2f\n", goal.met ? "met" : "missed", goal.text.c_str(),
                goal.value);
    }
    fprintf(out,
            "\nChanges under about 15 %% in the wall-clock ratios are noise on such "
            "machines;\nthe instruction count is the number to compare from change to "
            "change.\n");
}

void writeJson(const Summary& summary, const fs::path& path) {
    std::ofstream out(path);
    const Machine& machine = summary.machine;
    out << "{\n  \"machine\": {\"cores\": " << machine.cores
        << ", \"processor\": " << jsonString(machine.processor)
        << ", \"kernel\": " << jsonString(machine.kernel)
        << ", \"load_average_at_start\": " << jsonString(machine.loadAverage)
        << ", \"processes_at_start\": " << machine.processCount << ", \"targets\": [";
    for (size_t i = 0; i < machine.targets.size(); ++i) {
        const Target& target = machine.targets[i];
        out << (i ? ", " : "") << "{\"label\": " << jsonString(target.label)
            << ", \"directory\": " << jsonString(target.root.parent_path().string())
            << ", \"file_system\": " << jsonString(target.fileSystem) << "}";
    }
    out << "]},\n  \"rounds\": " << summary.rounds
        << ",\n  \"noise_note\": \"changes under about 15 % in wall-clock ratios are noise\""
        << ",\n  \"startup_floor_ms\": " << number(summary.startupFloorMs)
        << ",\n  \"fork_floor_ms\": " << number(summary.forkFloorMs)
        << ",\n  \"clone_floor_ms\": " << number(summary.cloneFloorMs)
        << ",\n  \"syscall_floor_copy\": " << jsonString(summary.floorCopy)
        << ",\n  \"unpacking\": [";
    for (size_t i = 0; i < summary.unpacking.size(); ++i) {
        const UnpackRow& row = summary.unpacking[i];
        out << (i ? "," : "") << "\n    {\"payload\": " << jsonString(row.payload)
            << ", \"target\": " << jsonString(row.target)
            << ", \"launcher_ms\": " << number(row.launcherMs)
            << ", \"tar_ms\": " << number(row.tarMs)
            << ", \"byte_floor_ms\": " << optionalNumber(row.byteFloorMs)
            << ", \"metadata_floor_ms\": " << optionalNumber(row.metadataFloorMs)
            << ", \"syscall_floor_ms\": " << optionalNumber(row.syscallFloorMs)
            << ", \"launcher_over_tar\": " << jsonSpread(row.launcherOverTar)
            << ", \"floor\": " << jsonString(limitName(row.limit))
            << ", \"launcher_over_floor\": " << jsonSpread(row.launcherOverFloor)
            << ", \"launcher_over_syscall_floor\": " << optionalSpread(row.launcherOverSyscallFloor)
            << ", \"split_ms\": " << jsonSplit(row.splitMs)
            << ", \"removal_share\": " << number(row.removalShare)
            << ", \"fork_floor_over_tar\": " << optionalSpread(row.forkFloorOverTar)
            << ", \"launcher_over_fork_floor\": " << optionalSpread(row.launcherOverForkFloor)
            << ", \"clone_floor_over_tar\": " << optionalSpread(row.cloneFloorOverTar)
            << ", \"interrupt_ms\": " << optionalSpread(row.interruptMs)
            << ", \"fresh_launcher_ms\": " << optionalNumber(row.freshLauncherMs)
            << ", \"reread_launcher_ms\": " << optionalNumber(row.rereadLauncherMs)
            << ", \"reread_over_fresh\": " << optionalSpread(row.rereadOverFresh)
            << ", \"fresh_split_ms\": "
            << (row.freshSplitMs ? jsonSplit(*row.freshSplitMs) : std::string("null"))
            << ", \"reread_split_ms\": "
            << (row.rereadSplitMs ? jsonSplit(*row.rereadSplitMs) : std::string("null")) << "}";
    }
    out << "\n  ],\n  \"compressed\": [";
    for (size_t i = 0; i < summary.compressed.size(); ++i) {
        const CompressedRow& row = summary.compressed[i];
        out << (i ? "," : "") << "\n    {\"payload\": " << jsonString(row.payload)
            << ", \"level\": " << row.level
            << ", \"walk_ms\": " << (row.hasWalk ? number(row.walkMs) : "null")
            << ", \"zstd_tar_ms\": " << (row.hasWalk ? number(row.zstdTarMs) : "null")
            << ", \"walk_over_zstd_tar\": "
            << (row.hasWalk ? jsonSpread(row.walkOverZstdTar) : std::string("null"))
            << ", \"decoded_mb\": " << number(row.decodedMegabytes)
            << ", \"decode_mb_per_s\": " << number(row.oursMegabytesPerSecond)
            << ", \"zstd_decode_mb_per_s\": " << number(row.zstdMegabytesPerSecond)
            << ", \"decode_speed_over_zstd\": " << jsonSpread(row.throughputOverZstd) << "}";
    }
    out << "\n  ],\n  \"anonymous_memory_kib\": {";
    for (size_t i = 0; i < summary.memory.size(); ++i) {
        out << (i ? ", " : "") << jsonString(summary.memory[i].what) << ": "
            << number(summary.memory[i].kibibytes);
    }
    out << "},\n  \"file_pmd_mapped_kib\": {";
    for (size_t i = 0; i < summary.hugePages.size(); ++i) {
        out << (i ? ", " : "") << jsonString(summary.hugePages[i].what) << ": "
            << number(summary.hugePages[i].mappedKibibytes);
    }
    out << "},\n  \"callgrind_instructions_many\": ";
    if (summary.callgrindInstructions) {
        out << *summary.callgrindInstructions;
    } else {
        out << "null";
    }
    out << ",\n  \"goals\": [";
    for (size_t i = 0; i < summary.goals.size(); ++i) {
        const Goal& goal = summary.goals[i];
        out << (i ? "," : "") << "\n    {\"goal\": " << jsonString(goal.text)
            << ", \"value\": " << number(goal.value)
            << ", \"met\": " << (goal.met ? "true" : "false") << "}";
    }
    out << "\n  ],\n  \"seconds_taken\": " << number(summary.secondsTaken) << "\n}\n";
}

bool writeChart(const Summary& summary, const fs::path& directory, const fs::path& gnuplot) {
    fs::path data = directory / "chart.dat";
    fs::path script = directory / "chart.gp";
    {
        std::ofstream out(data);
        out << "# case launcher/tar q1 q3 launcher/floor q1 q3\n";
        for (const UnpackRow& row : summary.unpacking) {
            out << row.payload << "/" << row.target << " " << row.launcherOverTar.median << " "
                << row.launcherOverTar.lowerQuartile << " " << row.launcherOverTar.upperQuartile
                << " " << row.launcherOverFloor.median << " " << row.launcherOverFloor.lowerQuartile
                << " " << row.launcherOverFloor.upperQuartile << "\n";
        }
        out << "\n\n# case walk/(zstd|tar) q1 q3 decode-speed/zstd q1 q3\n";
        for (const CompressedRow& row : summary.compressed) {
            out << row.payload << "/L" << row.level << " ";
            if (row.hasWalk) {
                out << row.walkOverZstdTar.median << " " << row.walkOverZstdTar.lowerQuartile << " "
                    << row.walkOverZstdTar.upperQuartile << " ";
            } else {
                out << "? ? ? ";
            }
            out << row.throughputOverZstd.median << " " << row.throughputOverZstd.lowerQuartile
                << " " << row.throughputOverZstd.upperQuartile << "\n";
        }
    }
    {
        std::ofstream out(script);
        out << "set terminal pngcairo size 1200,520 font ',10' noenhanced\n"
            << "set output '" << (directory / "chart.png").string() << "'\n"
            << "set multiplot layout 1,2\n"
            << "set style data histogram\n"
            << "set style histogram errorbars gap 2 lw 1\n"
            << "set style fill solid 0.6 border -1\n"
            << "set key top left\n"
            << "set grid ytics\n"
            << "set yrange [0:*]\n"
            << "set datafile missing '?'\n"
            << "set xtics rotate by -30\n"
            << "set title 'launcher-linux: time ratio (median, bars: interquartile range)'\n"
            << "plot '" << data.string() << "' index 0 using 2:3:4:xtic(1) title 'launcher / tar', "
            << "'' index 0 using 5:6:7 title 'launcher / its floor (see the table)', "
            << "1.0 with lines dt 2 lc rgb 'black' title 'parity'\n";
        if (!summary.compressed.empty()) {
            out << "set title 'compressed walk (ratios; speed: higher is better)'\n"
                << "plot '" << data.string()
                << "' index 1 using 2:3:4:xtic(1) title 'walk / (zstd | tar)', "
                << "'' index 1 using 5:6:7 title 'decode speed / zstd -d', "
                << "1.0 with lines dt 2 lc rgb 'black' title 'parity'\n";
        }
        out << "unset multiplot\n";
    }
    if (gnuplot.empty()) {
        return false;
    }
    return run({{gnuplot.string(), script.string()}}).exitStatus == 0;
}

}  // namespace bench
