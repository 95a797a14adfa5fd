/*
 * Turns per-round timings into medians and quartile spreads, judges them against fixed goals and
 * writes them out as a text table, JSON and a gnuplot chart. One Summary carries it all: summarise
 * returns a fresh one, summarisePacking adds the packing rows to it, judgeGoals appends the
 * verdicts, and the writers just read. judgeGoals therefore has to run once the rows and memory
 * figures are in, and before printTable or writeJson. Absent timings of a required job throw;
 * those of an optional job leave an empty optional, which the writers skip or show as a dash or
 * null.
 */
#include "summary.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "processes.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// Sizes of data are in decimal megabytes, while memory figures are divided by 1024 from KiB into
// MiB. The two must not be mixed in one column.
constexpr double kMegabyte = 1e6;

// For jobs that must have run: a missing key is an error that names the job. The reference points
// into results, so it holds as long as that entry stays in the map.
const std::vector<double>& secondsOf(const RoundResults& results, const std::string& key) {
    auto found = results.seconds.find(key);
    if (found == results.seconds.end()) {
        throw std::runtime_error("no timings for " + key);
    }
    return found->second;
}

// Timings are kept in seconds and reported in milliseconds: a median of 0.0042 becomes 4.2.
double medianMs(const RoundResults& results, const std::string& key) {
    return spreadOf(secondsOf(results, key)).median * 1e3;
}

/// Per-round ratio of two methods' times, or of one to the sum of two.
Spread ratioSpread(const std::vector<double>& numerator, const std::vector<double>& first,
                   const std::vector<double>* second = nullptr) {
    // Values are paired by round index, so the denominators need at least as many rounds as the
    // numerator. Dividing within a round first cancels a slowdown that hit both methods in it. The
    // result differs from a ratio of medians: {2, 6} over {4, 3} gives the ratios 0.5 and 2 and a
    // median of 1.25, while the medians 4 and 3.5 would give 1.14.
    std::vector<double> ratios;
    for (size_t round = 0; round < numerator.size(); ++round) {
        double denominator = first[round] + (second != nullptr ? (*second)[round] : 0);
        ratios.push_back(numerator[round] / denominator);
    }
    return spreadOf(ratios);
}

// Each component gets its own median, so the four numbers may come from different rounds and need
// not add up to the median of the whole run.
Split medianSplit(const std::vector<Split>& splits) {
    // The pointer to member chooses the field, which lets one loop serve all four. The division by
    // 1e3 brings the recorded values to the milliseconds the tables print.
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

// The share is formed within each round and the median taken afterwards, so it cannot be
// recomputed from medianSplit's result. With prepare 1, unpack 4, start 3 and remove 2 it is 2 /
// 10 = 0.2, which the table prints as 20%.
double removalShare(const std::vector<Split>& splits) {
    std::vector<double> shares;
    for (const Split& split : splits) {
        double total = split.prepare + split.unpack + split.start + split.remove;
        // A round whose components add up to zero counts as 0 rather than dividing by zero and
        // bringing a NaN into the sort.
        shares.push_back(total > 0 ? split.remove / total : 0);
    }
    return spreadOf(shares).median;
}

// Gives for example "0.85 [0.80-0.91]", 16 characters, which fits the 18-character columns of the
// tables.
std::string spreadText(const Spread& spread) {
    char text[64];
    snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", spread.median, spread.lowerQuartile,
             spread.upperQuartile);
    return text;
}

// Leaves out the prepare component; the column headings that go with it name unpack, start and
// remove.
std::string splitText(const Split& split) {
    char text[64];
    snprintf(text, sizeof text, "%.2f/%.2f/%.2f ms", split.unpack, split.start, split.remove);
    return text;
}

// Quotes and backslashes are escaped, and control characters are dropped rather than escaped, so a
// line break in a text disappears from the JSON.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        // The cast matters where char is signed: without it the bytes of a UTF-8 character would
        // be negative, compare below 0x20 and be dropped.
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out + "\"";
}

// Keeps four decimals where number keeps three, since spreads here are mostly ratios near 1. The
// braces make it a complete JSON object, to be inserted without quotes.
std::string jsonSpread(const Spread& spread) {
    char text[160];
    snprintf(text, sizeof text, "{\"median\": %.4f, \"q1\": %.4f, \"q3\": %.4f}", spread.median,
             spread.lowerQuartile, spread.upperQuartile);
    return text;
}

// Fixed notation with three decimals and no exponent: 0.0004 becomes 0.000. The chart data uses it
// as well as the JSON.
std::string number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Writes the bare word null, so a reader can tell a job that did not run from one that measured 0.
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
    // The pointer is borrowed from the map, and null stands for a job that did not run. Callers
    // have to test it before use; secondsOf is the variant that throws.
    return found == results.seconds.end() ? nullptr : &found->second;
}

std::optional<double> optionalMedianMs(const RoundResults& results, const std::string& key) {
    const std::vector<double>* seconds = optionalSeconds(results, key);
    if (seconds == nullptr) {
        return std::nullopt;
    }
    return spreadOf(*seconds).median * 1e3;
}

// Scaling the finished spread by a positive factor gives the same as scaling every value first,
// since the order and the interpolation stay as they are. Used to bring seconds to milliseconds.
Spread scaled(Spread spread, double factor) {
    return {spread.median * factor, spread.lowerQuartile * factor, spread.upperQuartile * factor};
}

// The names appear in the table, in the JSON and in the text of the goals, so changing one changes
// all three. The switch has no default, which lets a compiler warn when a new Limit is not
// handled.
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

// Builds one unpacking row for each pair of target and payload, with a cached row where both
// cached jobs ran, and then the compressed rows for the first target. The results are looked up by
// the strings jobKey and splitKey make, so the keys used here have to match those under which the
// jobs were recorded.
Summary summarise(const RoundResults& results, const std::vector<Payload>& payloads,
                  const Machine& machine, int rounds) {
    Summary summary;
    summary.machine = machine;
    // printTable prints the unpacking part just when this is set; summarisePacking does not touch
    // it.
    summary.unpacked = true;
    summary.rounds = rounds;
    // The floors depend on neither payload nor target, hence the "-" in both places of the key.
    summary.startupFloorMs = medianMs(results, jobKey(Method::StartupFloor, "-", "-"));
    summary.forkFloorMs = medianMs(results, jobKey(Method::ForkFloor, "-", "-"));
    summary.cloneFloorMs = medianMs(results, jobKey(Method::CloneFloor, "-", "-"));
    // Besides the medians, the per-round times are needed, because the ratios below divide round
    // by round.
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
            // These three may be absent for a payload; the row then holds no value and the table
            // shows a dash.
            row.byteFloorMs = optionalMedianMs(results, key(Method::ByteFloor));
            row.metadataFloorMs = optionalMedianMs(results, key(Method::MetadataFloor));
            row.syscallFloorMs = optionalMedianMs(results, key(Method::SyscallFloor));
            const auto& launcher = secondsOf(results, key(Method::Launcher));
            const auto& tar = secondsOf(results, key(Method::Tar));
            row.launcherOverTar = ratioSpread(launcher, tar);
            const auto* syscallFloor = optionalSeconds(results, key(Method::SyscallFloor));
            // Each payload is measured against the floor that suits it, and launcherOverFloor
            // means something different from row to row. row.limit tells which floor it was.
            switch (payload.limit) {
                case Limit::BytesAndMetadata:
                    // The launcher's time is set against the sum of both floors in the same round:
                    // 12 ms against 8 ms for the bytes and 2 ms for the metadata gives 1.2. Both
                    // jobs are required here, although the columns above treat them as optional.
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
                    // The clone floor is the one that is judged. The three ratios after it are
                    // extra information, and they must be set together: printUnpacking tests
                    // forkFloorOverTar alone and then reads all three.
                    row.launcherOverFloor = ratioSpread(launcher, cloneFloor);
                    row.forkFloorOverTar = ratioSpread(forkFloor, tar);
                    row.launcherOverForkFloor = ratioSpread(launcher, forkFloor);
                    row.cloneFloorOverTar = ratioSpread(cloneFloor, tar);
                    break;
            }
            if (const auto* interrupt = optionalSeconds(results, key(Method::Interrupt))) {
                row.interruptMs = scaled(spreadOf(*interrupt), 1e3);
            }
            // The launcher's own breakdown is required for every pair; at throws std::out_of_range
            // when it is missing.
            const auto& splits =
                results.splits.at(splitKey(Method::Launcher, payload.name, target.label));
            row.splitMs = medianSplit(splits);
            row.removalShare = removalShare(splits);
            const auto* fresh = optionalSeconds(results, key(Method::FreshLauncher));
            const auto* reread = optionalSeconds(results, key(Method::RereadLauncher));
            // The fresh and re-read figures are filled as a group or not at all. printUnpacking
            // relies on that: it tests freshLauncherMs and then dereferences the others.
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
            const auto* first = optionalSeconds(results, key(Method::CachedFirst));
            const auto* later = optionalSeconds(results, key(Method::CachedLater));
            if (first != nullptr && later != nullptr) {
                CachedRow cachedRow;
                cachedRow.payload = payload.name;
                cachedRow.target = target.label;
                // The goals are the big applications'; tiny shows the fixed cost.
                cachedRow.judged = payload.limit != Limit::CloneAndExec;
                cachedRow.firstMs = spreadOf(*first).median * 1e3;
                // The normal run is the launcher measurement of the row just stored, not a
                // separate job, so first / normal compares times from the same rounds.
                cachedRow.normalMs = row.launcherMs;
                cachedRow.laterMs = spreadOf(*later).median * 1e3;
                // Copied into each row so that the printers can show the floor next to the later
                // start it is compared with.
                cachedRow.cloneFloorMs = summary.cloneFloorMs;
                cachedRow.firstOverNormal = ratioSpread(*first, launcher);
                cachedRow.laterOverCloneFloor = ratioSpread(*later, cloneFloor);
                cachedRow.firstSplitMs = medianSplit(
                    results.splits.at(splitKey(Method::CachedFirst, payload.name, target.label)));
                cachedRow.laterSplitMs = medianSplit(
                    results.splits.at(splitKey(Method::CachedLater, payload.name, target.label)));
                summary.cached.push_back(cachedRow);
            }
        }
    }
    // The compressed variant is evaluated on the first target alone. front needs at least one
    // target in the machine.
    const Target& primary = machine.targets.front();
    for (const Payload& payload : payloads) {
        if (!payload.compressed) {
            continue;
        }
        for (int level : kCompressionLevels) {
            // Two forms of key for level 19 and a target labelled tmp: "tmp-L19" for jobs that
            // write to the target, and "--L19" for decoding alone, where "-" takes the place of
            // the label.
            std::string onTarget = primary.label + "-L" + std::to_string(level);
            std::string alone = "--L" + std::to_string(level);
            auto key = [&](Method method, const std::string& where) {
                return jobKey(method, payload.name, where);
            };
            CompressedRow row;
            row.payload = payload.name;
            row.level = level;
            // The walk and the zstd | tar pipeline are looked up for one level. For the other
            // levels walkMs, zstdTarMs and walkOverZstdTar stay unset, so every reader has to
            // check hasWalk first.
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
            // Speed is taken from the median time: 200 MB decoded in a median of 0.1 s gives 2000
            // MB/s.
            row.oursMegabytesPerSecond = row.decodedMegabytes / spreadOf(ours).median;
            row.zstdMegabytesPerSecond = row.decodedMegabytes / spreadOf(zstd).median;
            // Both decode the same amount, so the amount cancels: 0.3 s for zstd over 0.2 s for
            // ours means 1.5 times the speed. Above 1 is better here, the reverse of the time
            // ratios.
            row.throughputOverZstd = ratioSpread(zstd, ours);  // time ratio inverted
            summary.compressed.push_back(row);
        }
    }
    return summary;
}

// Appends to a summary that may already hold unpacking rows, and keeps its own round count and
// target because packing is measured in separate rounds. Each payload gets up to two rows, one for
// each variant that was selected.
void summarisePacking(Summary& summary, const RoundResults& results,
                      const std::vector<Payload>& payloads, const Target& target, int rounds,
                      PackVariants variants) {
    summary.packRounds = rounds;
    summary.packTarget = target.label;
    // The counterpart of medianMs for the peak memory and output size maps: it throws on a missing
    // key but leaves the unit as it was recorded.
    auto median = [](const std::map<std::string, std::vector<double>>& values,
                     const std::string& key) {
        auto found = values.find(key);
        if (found == values.end()) {
            throw std::runtime_error("no figures for " + key);
        }
        return spreadOf(found->second).median;
    };
    // Ties our packing job to the tar job it is compared with. The variant name is what judgeGoals
    // and chartPanels later test, so its spelling has to match theirs.
    struct Pair {
        const char* variant;
        Method ours;
        Method theirs;
    };
    for (const Payload& payload : payloads) {
        if (payload.limit == Limit::CloneAndExec) {
            continue;  // not packed: see packingJobs
        }
        for (const Pair& pair : {Pair{"stored", Method::PackStored, Method::TarCreate},
                                 Pair{"compressed", Method::PackCompressed, Method::TarZstd}}) {
            // Variants that were not selected are skipped before any lookup, since their missing
            // timings would otherwise throw.
            if (pair.ours == Method::PackStored ? !variants.stored : !variants.compressed) {
                continue;
            }
            const std::string ours = jobKey(pair.ours, payload.name, target.label);
            const std::string theirs = jobKey(pair.theirs, payload.name, target.label);
            PackRow row;
            row.payload = payload.name;
            row.target = target.label;
            row.variant = pair.variant;
            row.treeMegabytes = static_cast<double>(payload.dataBytes) / kMegabyte;
            row.oursMs = medianMs(results, ours);
            row.theirsMs = medianMs(results, theirs);
            row.oursOverTheirs = ratioSpread(secondsOf(results, ours), secondsOf(results, theirs));
            // Recorded in KiB, reported in MiB: 20480 becomes 20.
            row.oursPeakMiB = median(results.peakKibibytes, ours) / 1024;
            row.theirsPeakMiB = median(results.peakKibibytes, theirs) / 1024;
            // Sizes go through the same median as times and are therefore doubles, which makes the
            // later divisions of ours by theirs fractional.
            row.oursBytes = median(results.outputBytes, ours);
            row.theirsBytes = median(results.outputBytes, theirs);
            summary.packing.push_back(row);
        }
    }
}

/// The launcher's goals per payload: over tar+rm and over the payload's floor.
struct PayloadGoals {
    // Compared with UnpackRow::payload, so it has to be spelled exactly like the payload's name.
    const char* payload;
    double overTar;
    double overFloor;
};

// The second number is the limit against tar+rm, the third the limit against the payload's own
// floor. For "py" the launcher may take at most 0.85 of tar's time and 1.15 of its floor's. A
// payload without an entry here gets neither of these two goals.
constexpr PayloadGoals kPayloadGoals[] = {
    {"deep", 0.90, 1.10}, {"py", 0.85, 1.15},   {"big", 0.50, 1.00},
    {"tiny", 0.60, 1.10}, {"many", 0.85, 1.30},
};
// From here on the limits are also spelled out in the goal texts in judgeGoals, such as "<= 10
// ms", and some in the chart titles. A changed constant needs the text changed with it.
constexpr double kInterruptGoalMs = 10;
constexpr double kCachedLaterOverCloneFloorGoal = 1.2;
constexpr double kCachedFirstOverNormalGoal = 1.05;
constexpr double kPackingTimeGoal = 1.2;
constexpr double kCompressedSizeGoal = 1.01;
/// The stored packer holds one piece of 8 MiB and the list of entries,
/// whatever the size of the files.
constexpr double kStoredPackingPeakGoalMiB = 32;
/// The compressed packer's peak is the window and the workers' buffers,
/// which zstd on the same tree needs as well.
constexpr double kCompressedPackingPeakGoal = 1.1;
// Limits for anonymous memory in MiB, while the figures are kept in KiB; judgeGoals converts them
// before it compares.
constexpr double kLauncherMemoryGoalMiB = 1;
constexpr double kCompressedMemoryGoalMiB = 12;

// Each goal comes from a row that exists, so a part of the benchmark that did not run adds no goal
// rather than a missed one. Goals are appended without clearing the list, so a second call would
// list them twice.
void judgeGoals(Summary& summary) {
    // The limit itself counts as met in both directions. A NaN value compares false either way and
    // is reported as missed.
    auto add = [&](std::string text, double value, double limit, bool atMost) {
        summary.goals.push_back(
            {std::move(text), value, limit, atMost ? value <= limit : value >= limit});
    };
    // Formats the limit for the goal's text, so that 0.9 reads "0.90". The texts for the payload
    // goals are built from the table and follow its numbers by themselves.
    auto limitText = [](double limit) {
        char text[16];
        snprintf(text, sizeof text, "%.2f", limit);
        return std::string(text);
    };
    // The table is the outer loop, so the goals come out grouped by payload, with its targets one
    // after the other.
    for (const PayloadGoals& goals : kPayloadGoals) {
        for (const UnpackRow& row : summary.unpacking) {
            if (row.payload != goals.payload) {
                continue;
            }
            const std::string where = " on " + row.payload + " (" + row.target + ")";
            add("launcher / tar+rm <= " + limitText(goals.overTar) + where,
                row.launcherOverTar.median, goals.overTar, true);
            // The text names the floor the payload was judged by, for example "launcher /
            // clone-and-exec <= 1.10 on tiny".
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
        // The one goal with a lower bound: it is a ratio of speeds, so atMost is false.
        add("compressed decode >= 1.0x zstd -d on " + row.payload + " at level " +
                std::to_string(row.level),
            row.throughputOverZstd.median, 1.0, false);
    }
    for (const CachedRow& row : summary.cached) {
        // Rows not judged still appear in the table and the JSON; just their goals are left out.
        if (!row.judged) {
            continue;
        }
        const std::string where = " on " + row.payload + " (" + row.target + ")";
        add("--cache later start / clone-and-exec <= 1.20" + where, row.laterOverCloneFloor.median,
            kCachedLaterOverCloneFloorGoal, true);
        add("--cache first start / normal run <= 1.05" + where, row.firstOverNormal.median,
            kCachedFirstOverNormalGoal, true);
    }
    for (const PackRow& row : summary.packing) {
        const std::string where = " on " + row.payload + " (" + row.target + ")";
        // Everything that is not "stored" is treated as the compressed variant, and the goal texts
        // then speak of level 19.
        const bool stored = row.variant == "stored";
        add(std::string(stored ? "packing stored / tar -c"
                               : "packing level 19 / tar | zstd -19 -T0") +
                " <= 1.20" + where,
            row.oursOverTheirs.median, kPackingTimeGoal, true);
        // The stored variant has a fixed memory limit, while the compressed one is held to the
        // peak and the output size of tar | zstd on the same tree.
        if (stored) {
            add("packing stored: peak memory <= 32 MiB, MiB" + where, row.oursPeakMiB,
                kStoredPackingPeakGoalMiB, true);
        } else {
            add("packing level 19: size / tar | zstd's <= 1.01" + where,
                row.oursBytes / row.theirsBytes, kCompressedSizeGoal, true);
            add("packing level 19: peak memory / tar | zstd's <= 1.10" + where,
                row.oursPeakMiB / row.theirsPeakMiB, kCompressedPackingPeakGoal, true);
        }
    }
    for (const MemoryFigure& figure : summary.memory) {
        // Figures are chosen by how their label begins, so a reworded label silently loses its
        // goal. Labels that match neither prefix are listed in the output without being judged.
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

namespace {

// Prints the main table first and then goes over the same rows again for each optional
// measurement, so that a line of a kind appears just where its job ran.
void printUnpacking(const Summary& summary, FILE* out) {
    const Machine& machine = summary.machine;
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
    // Both forms are nine characters wide, seven digits and "ms" or eight spaces and the dash, to
    // stay under the %9s headings.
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
        // Set for the payloads judged by bytes and metadata, and just when the syscall floor was
        // also run; for those it is a second comparison.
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
    // The heading is printed with the first row that has fresh and re-read figures, so it does not
    // stand over an empty table.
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
            // The placeholder puts its dashes where the walk, the pipeline and the ratio would
            // stand. The filled form is 41 characters when its numbers fit their widths, inside
            // the %-42s column.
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
        // KiB on both sides become MiB, so 2048 of 4096 reads "2.0 of 4.0 MiB".
        fprintf(out, "  %-44s %6.1f of %6.1f MiB\n", figure.what.c_str(),
                figure.mappedKibibytes / 1024, figure.fileKibibytes / 1024);
    }
    // Tested for being present and not for being zero: the count is optional, and its absence is
    // explained in the output.
    if (summary.callgrindInstructions) {
        fprintf(out, "Instructions of launcher-linux on many (callgrind, deterministic): %llu\n",
                *summary.callgrindInstructions);
    } else {
        fprintf(out,
                "Instructions of launcher-linux on many: skipped (no valgrind, or many not "
                "selected)\n");
    }
}

// Prints nothing, not even a heading, when no cached rows were collected. printTable can therefore
// call it without a condition.
void printCached(const Summary& summary, FILE* out) {
    if (summary.cached.empty()) {
        return;
    }
    fprintf(out,
            "\nPersistent run directory (onefile-pack build --cache): the first start, its "
            "cache empty,\nagainst a normal run; a later start, the directory published, "
            "against the clone-and-exec floor\n");
    fprintf(out, "%-6s %-5s %9s %9s  %-18s %9s %9s  %-18s %-22s %-22s\n", "target", "load", "first",
            "normal", "first/normal", "later", "floor", "later/floor", "first unpack/start",
            "later prepare/find/start");
    for (const CachedRow& row : summary.cached) {
        // The two starts show different components: the first unpack and start, the later one
        // prepare, unpack and start. The heading calls the unpack component of a later start
        // "find".
        char first[48];
        char later[48];
        snprintf(first, sizeof first, "%.2f/%.2f ms", row.firstSplitMs.unpack,
                 row.firstSplitMs.start);
        snprintf(later, sizeof later, "%.2f/%.2f/%.2f ms", row.laterSplitMs.prepare,
                 row.laterSplitMs.unpack, row.laterSplitMs.start);
        fprintf(out, "%-6s %-5s %7.2fms %7.2fms  %-18s %7.2fms %7.2fms  %-18s %-22s %-22s\n",
                row.target.c_str(), row.payload.c_str(), row.firstMs, row.normalMs,
                spreadText(row.firstOverNormal).c_str(), row.laterMs, row.cloneFloorMs,
                spreadText(row.laterOverCloneFloor).c_str(), first, later);
    }
}

// Like printCached it stays silent without rows. The text quotes spawnPeakMiB, the peak of the
// program true started the same way, as the amount to keep in mind when reading the peaks.
void printPacking(const Summary& summary, FILE* out) {
    if (summary.packing.empty()) {
        return;
    }
    fprintf(out,
            "\nPacking (written to %s; %d counted rounds, no warm-up): stored is onefile-pack "
            "build for linux\nagainst tar -cf, compressed is onefile-pack blob --variant "
            "compressed --level 19 against\ntar -chf - | zstd -19 -T0. Peak memory is ru_maxrss "
            "(of a pipeline the larger); true run\nthe same way shows %.1f MiB\n",
            summary.packTarget.c_str(), summary.packRounds, summary.spawnPeakMiB);
    fprintf(out, "%-5s %-10s %8s %10s %10s  %-18s %9s %9s %11s %11s %7s\n", "load", "variant",
            "files", "ours", "theirs", "ours/theirs", "ours peak", "theirs pk", "ours size",
            "theirs size", "sizes");
    // Sizes are printed in decimal megabytes but the last column divides the raw bytes. Its four
    // decimals are needed to see a difference against a limit as close as 1.01.
    for (const PackRow& row : summary.packing) {
        fprintf(
            out,
            "%-5s %-10s %6.1fMB %8.0fms %8.0fms  %-18s %7.1fMiB %7.1fMiB %9.2fMB %9.2fMB %7.4f\n",
            row.payload.c_str(), row.variant.c_str(), row.treeMegabytes, row.oursMs, row.theirsMs,
            spreadText(row.oursOverTheirs).c_str(), row.oursPeakMiB, row.theirsPeakMiB,
            row.oursBytes / kMegabyte, row.theirsBytes / kMegabyte,
            row.oursBytes / row.theirsBytes);
    }
}

}  // namespace

// Writes the machine and the targets, then the parts that were measured, then the goals. The goals
// are printed as judgeGoals left them; nothing is recomputed here.
void printTable(const Summary& summary, FILE* out) {
    const Machine& machine = summary.machine;
    fprintf(out, "\nMachine: %u cores, %s, Linux %s\n", machine.cores, machine.processor.c_str(),
            machine.kernel.c_str());
    fprintf(out, "At the start: load average %s, %u processes\n", machine.loadAverage.c_str(),
            machine.processCount);
    for (const Target& target : machine.targets) {
        // The table shows the directory that holds the target's root, and the JSON does the same.
        fprintf(out, "Target %-4s %s (%s)\n", target.label.c_str(),
                target.root.parent_path().c_str(), target.fileSystem.c_str());
    }
    if (summary.unpacked) {
        printUnpacking(summary, out);
    }
    printCached(summary, out);
    printPacking(summary, out);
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

// Writes the JSON by hand in a fixed order. Every key is present whichever jobs ran: a missing
// value becomes null and a missing part an empty list, so readers can rely on the shape. Texts
// that can vary go through jsonString.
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
        // The comma goes before every element but the first, which avoids one after the last, as
        // JSON does not allow it. The other lists below do the same.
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
        // For a row without a walk the three walk fields hold no measurement, so null is written
        // in place of their values.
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
    out << "\n  ],\n  \"cached\": [";
    for (size_t i = 0; i < summary.cached.size(); ++i) {
        const CachedRow& row = summary.cached[i];
        out << (i ? "," : "") << "\n    {\"payload\": " << jsonString(row.payload)
            << ", \"target\": " << jsonString(row.target)
            << ", \"first_ms\": " << number(row.firstMs)
            << ", \"normal_ms\": " << number(row.normalMs)
            << ", \"first_over_normal\": " << jsonSpread(row.firstOverNormal)
            << ", \"later_ms\": " << number(row.laterMs)
            << ", \"clone_floor_ms\": " << number(row.cloneFloorMs)
            << ", \"later_over_clone_floor\": " << jsonSpread(row.laterOverCloneFloor)
            << ", \"first_split_ms\": " << jsonSplit(row.firstSplitMs)
            << ", \"later_split_ms\": " << jsonSplit(row.laterSplitMs) << "}";
    }
    out << "\n  ],\n  \"pack_rounds\": " << summary.packRounds
        << ",\n  \"pack_target\": " << jsonString(summary.packTarget)
        << ",\n  \"spawn_peak_mib\": " << number(summary.spawnPeakMiB) << ",\n  \"packing\": [";
    for (size_t i = 0; i < summary.packing.size(); ++i) {
        const PackRow& row = summary.packing[i];
        out << (i ? "," : "") << "\n    {\"payload\": " << jsonString(row.payload)
            << ", \"target\": " << jsonString(row.target)
            << ", \"variant\": " << jsonString(row.variant)
            << ", \"files_mb\": " << number(row.treeMegabytes)
            << ", \"ours_ms\": " << number(row.oursMs)
            << ", \"theirs_ms\": " << number(row.theirsMs)
            << ", \"ours_over_theirs\": " << jsonSpread(row.oursOverTheirs)
            << ", \"ours_peak_mib\": " << number(row.oursPeakMiB)
            << ", \"theirs_peak_mib\": " << number(row.theirsPeakMiB)
            << ", \"ours_bytes\": " << number(row.oursBytes)
            << ", \"theirs_bytes\": " << number(row.theirsBytes) << "}";
    }
    out << "\n  ],\n  \"anonymous_memory_kib\": {";
    // The labels serve as keys of one JSON object, so they have to differ from each other.
    for (size_t i = 0; i < summary.memory.size(); ++i) {
        out << (i ? ", " : "") << jsonString(summary.memory[i].what) << ": "
            << number(summary.memory[i].kibibytes);
    }
    out << "},\n  \"file_pmd_mapped_kib\": {";
    // Just the mapped amount is written; the size of the file appears in the text table alone.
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
    // The value is rounded to three decimals here, but met was decided on the full value: 1.2004
    // against a limit of 1.2 is written as 1.200 with met false.
    out << ",\n  \"goals\": [";
    for (size_t i = 0; i < summary.goals.size(); ++i) {
        const Goal& goal = summary.goals[i];
        out << (i ? "," : "") << "\n    {\"goal\": " << jsonString(goal.text)
            << ", \"value\": " << number(goal.value)
            << ", \"met\": " << (goal.met ? "true" : "false") << "}";
    }
    // Closes the document, so secondsTaken has to be set before the call.
    out << "\n  ],\n  \"seconds_taken\": " << number(summary.secondsTaken) << "\n}\n";
}

namespace {

/// One panel of the chart: a histogram of two ratios per case, each with
/// its interquartile range.
struct ChartPanel {
    // Titles go between single quotes in the gnuplot script, so they must not contain one.
    std::string title;
    std::string first, second;  // the series' titles
    struct Case {
        // The label is the first column of a data line whose columns are separated by blanks, so
        // it has to be one word, like "deep/tmp" or "big/L19".
        std::string label;
        std::optional<Spread> first, second;
    };
    std::vector<Case> cases;
};

// Yields three columns in either case, so that the second series stays in columns 5 to 7 when the
// first has no value. The question marks are what the script declares as missing data.
std::string chartSpread(const std::optional<Spread>& spread) {
    if (!spread) {
        return "? ? ?";
    }
    return number(spread->median) + " " + number(spread->lowerQuartile) + " " +
           number(spread->upperQuartile);
}

// Collects up to four panels from the rows of the summary. Nothing is measured or divided here;
// the ratios are those already in the table.
std::vector<ChartPanel> chartPanels(const Summary& summary) {
    std::vector<ChartPanel> panels;
    ChartPanel unpacking{"launcher-linux: time ratio (median, bars: interquartile range)",
                         "launcher / tar",
                         "launcher / its floor (see the table)",
                         {}};
    for (const UnpackRow& row : summary.unpacking) {
        unpacking.cases.push_back(
            {row.payload + "/" + row.target, row.launcherOverTar, row.launcherOverFloor});
    }
    ChartPanel compressed{"compressed walk (ratios; speed: higher is better)",
                          "walk / (zstd | tar)",
                          "decode speed / zstd -d",
                          {}};
    for (const CompressedRow& row : summary.compressed) {
        compressed.cases.push_back(
            {row.payload + "/L" + std::to_string(row.level),
             row.hasWalk ? std::optional<Spread>(row.walkOverZstdTar) : std::nullopt,
             row.throughputOverZstd});
    }
    ChartPanel cached{"--cache: time ratios (goals 1.05 and 1.2)",
                      "first start / normal run",
                      "later start / clone-and-exec floor",
                      {}};
    for (const CachedRow& row : summary.cached) {
        cached.cases.push_back(
            {row.payload + "/" + row.target, row.firstOverNormal, row.laterOverCloneFloor});
    }
    ChartPanel packing{"packing: onefile-pack / tar (goal 1.2)",
                       "stored / tar -c",
                       "level 19 / tar | zstd -19 -T0",
                       {}};
    for (const PackRow& row : summary.packing) {
        if (row.variant != "stored") {
            continue;
        }
        // One case for each payload: it starts from the stored row and takes the compressed ratio
        // from the other row of the same payload. Without such a row the second series stays
        // empty.
        ChartPanel::Case packed{row.payload, row.oursOverTheirs, std::nullopt};
        for (const PackRow& other : summary.packing) {
            if (other.payload == row.payload && other.variant == "compressed") {
                packed.second = other.oursOverTheirs;
            }
        }
        packing.cases.push_back(packed);
    }
    // The loop goes over pointers, because a braced list of the panels themselves would hold
    // constant copies that could not be moved from. Panels without cases are dropped, so the
    // number of panels decides the layout.
    for (ChartPanel* panel : {&unpacking, &compressed, &cached, &packing}) {
        if (!panel->cases.empty()) {
            panels.push_back(std::move(*panel));
        }
    }
    return panels;
}

}  // namespace

// Returns true just when gnuplot ran and exited with 0. Without any panel nothing is written;
// without gnuplot the data and the script are still left in the directory, so the chart can be
// drawn later.
bool writeChart(const Summary& summary, const fs::path& directory, const fs::path& gnuplot) {
    fs::path data = directory / "chart.dat";
    fs::path script = directory / "chart.gp";
    const std::vector<ChartPanel> panels = chartPanels(summary);
    if (panels.empty()) {
        return false;
    }
    {
        // The block closes the stream at its end, which flushes the data to the file before
        // gnuplot is started. The script below has a block for the same reason.
        std::ofstream out(data);
        for (size_t i = 0; i < panels.size(); ++i) {
            // A data line ends with its own line break, so two more give the two blank lines by
            // which gnuplot separates the data sets that index counts.
            out << (i ? "\n\n" : "") << "# case, " << panels[i].first << " q1 q3, "
                << panels[i].second << " q1 q3\n";
            for (const ChartPanel::Case& row : panels[i].cases) {
                out << row.label << " " << chartSpread(row.first) << " " << chartSpread(row.second)
                    << "\n";
            }
        }
    }
    {
        const size_t columns = panels.size() == 1 ? 1 : 2;
        // Rounds up: three panels give two columns and two rows, an image of 1200 by 1040 with one
        // place left empty. A single panel gets 600 by 520.
        const size_t rows = (panels.size() + 1) / 2;
        std::ofstream out(script);
        // noenhanced makes gnuplot print the labels as they are, where an underscore would
        // otherwise start a subscript. The yrange begins at 0 so that the heights of the bars can
        // be compared.
        out << "set terminal pngcairo size " << 600 * columns << "," << 520 * rows
            << " font ',10' noenhanced\n"
            << "set output '" << (directory / "chart.png").string() << "'\n"
            << "set multiplot layout " << rows << "," << columns << "\n"
            << "set style data histogram\n"
            << "set style histogram errorbars gap 2 lw 1\n"
            << "set style fill solid 0.6 border -1\n"
            << "set key top left\n"
            << "set grid ytics\n"
            << "set yrange [0:*]\n"
            << "set datafile missing '?'\n"
            << "set xtics rotate by -30\n";
        for (size_t i = 0; i < panels.size(); ++i) {
            // Columns 2 to 4 are median, lower and upper quartile of the first series, as
            // chartSpread writes them, and 5 to 7 those of the second. Column 1 labels the axis,
            // and the constant 1.0 draws the line at which both sides are equal.
            out << "set title '" << panels[i].title << "'\n"
                << "plot '" << data.string() << "' index " << i << " using 2:3:4:xtic(1) title '"
                << panels[i].first << "', '' index " << i << " using 5:6:7 title '"
                << panels[i].second << "', 1.0 with lines dt 2 lc rgb 'black' title 'parity'\n";
        }
        // Ends the page of panels, which completes the image.
        out << "unset multiplot\n";
    }
    if (gnuplot.empty()) {
        return false;
    }
    // The command has no output set, so what gnuplot prints on its standard output goes to
    // /dev/null; the image is written by the script itself. A gnuplot that cannot be started makes
    // run throw instead of returning false.
    return run({{gnuplot.string(), script.string()}}).exitStatus == 0;
}

}  // namespace bench
