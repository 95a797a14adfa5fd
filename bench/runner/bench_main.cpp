// onefile-bench: how launcher-linux's unpack, start and remove compare with
// what a user would pick instead (tar) and with what the machine can do at
// best (the byte, metadata, syscall and start floors), how fast it ends on an
// interrupt, how fast a persistent run directory starts, how the compressed
// variant's walk compares with zstd, and how fast onefile-pack packs against
// tar and tar | zstd.
// scripts/bench builds and runs it.
//
//   onefile-bench --bin DIR --cache DIR --out DIR [--rounds N] [--disk DIR]
//                 [--payloads big,many,tiny,py,deep] [--fresh-pack PAYLOADS]
//                 [--floor-copy sendfile|write|copy] [--pack-rounds N] [--pack-only]
//                 [--pack-variants stored,compressed]
//   onefile-bench --bin DIR --cache DIR --out DIR --harness-effects [--rounds N]
//                 [--disk DIR] [--compare-launcher-dir DIR]

#include <sched.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "harness_effects.h"
#include "measurements.h"
#include "payloads.h"
#include "processes.h"
#include "summary.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

constexpr const char* kUsage =
    "usage: onefile-bench --bin DIR --cache DIR --out DIR [--rounds N] [--disk DIR]\n"
    "                     [--payloads big,many,tiny,py,deep] [--fresh-pack PAYLOADS]\n"
    "                     [--floor-copy sendfile|write|copy] [--pack-rounds N] [--pack-only]\n"
    "                     [--pack-variants stored,compressed]\n"
    "       onefile-bench --bin DIR --cache DIR --out DIR --harness-effects [--rounds N]\n"
    "                     [--disk DIR] [--compare-launcher-dir DIR]";

// What the command line asks for, with the defaults for options left out. bin, cache and out have
// no default, and parseOptions refuses to return without them; after it, each name in freshPack is
// in payloads too.
struct Options {
    fs::path bin;
    fs::path cache;
    fs::path out;
    fs::path disk;  // the disk-backed temporary directory; found when empty
    int rounds = 15;
    std::vector<std::string> payloads = payloadNames();
    /// Payloads whose launcher also runs freshly packed and re-read.
    std::vector<std::string> freshPack;
    FloorCopy floorCopy = FloorCopy::Sendfile;
    bool harnessEffects = false;
    /// Counted rounds of the packing comparison; 0 leaves it out.
    int packRounds = 3;
    /// Only the packing comparison, no unpacking rounds.
    bool packOnly = false;
    /// Which variants the packing comparison packs.
    PackVariants packVariants;
    /// A second launcher directory (onefile-pack --launcher-dir) for the
    /// harness effects, such as a build with the system's C library.
    fs::path compareLauncherDirectory;
};

// Splits at commas and drops empty items: "big,,tiny" gives big and tiny, and an empty text gives
// an empty list. At the last item comma becomes text.size(), so begin ends one past it and the
// loop stops; for "a,b" begin goes 0, 2, 4.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t comma = text.find(',', begin);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (comma > begin) {
            items.push_back(text.substr(begin, comma - begin));
        }
        begin = comma + 1;
    }
    return items;
}

// Splits the list and throws at the first name that payloadNames does not have. An empty list
// passes here; parseOptions rejects it for --payloads and accepts it for --fresh-pack.
std::vector<std::string> payloadList(const std::string& text) {
    std::vector<std::string> known = payloadNames();
    std::vector<std::string> names = splitList(text);
    for (const std::string& name : names) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw std::runtime_error("no payload " + name);
        }
    }
    return names;
}

// Reads the options from left to right, so a repeated one keeps its last value. The two flags
// without a value are handled first, since everything after them takes the next argument. Errors,
// among them those of std::stoi for text that is no number, leave as exceptions.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--harness-effects") {
            options.harnessEffects = true;
            continue;
        }
        if (name == "--pack-only") {
            options.packOnly = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::runtime_error(std::string(kUsage));
        }
        std::string value = argv[++i];
        if (name == "--bin") {
            options.bin = value;
        } else if (name == "--cache") {
            options.cache = value;
        } else if (name == "--out") {
            options.out = value;
        } else if (name == "--rounds") {
            options.rounds = std::stoi(value);
        } else if (name == "--pack-rounds") {
            options.packRounds = std::stoi(value);
        } else if (name == "--pack-variants") {
            // Clears both first, so that the list replaces the default choice: "stored" alone
            // turns compressed off.
            options.packVariants = {false, false};
            for (const std::string& variant : splitList(value)) {
                if (variant == "stored") {
                    options.packVariants.stored = true;
                } else if (variant == "compressed") {
                    options.packVariants.compressed = true;
                } else {
                    throw std::runtime_error("--pack-variants is a list of stored, compressed");
                }
            }
        } else if (name == "--disk") {
            options.disk = value;
        } else if (name == "--payloads") {
            options.payloads = payloadList(value);
        } else if (name == "--fresh-pack") {
            options.freshPack = payloadList(value);
        } else if (name == "--floor-copy") {
            std::map<std::string, FloorCopy> copies = {{"write", FloorCopy::Write},
                                                       {"sendfile", FloorCopy::Sendfile},
                                                       {"copy", FloorCopy::CopyFileRange}};
            if (copies.count(value) == 0) {
                throw std::runtime_error("--floor-copy is sendfile, write or copy");
            }
            options.floorCopy = copies.at(value);
        } else if (name == "--compare-launcher-dir") {
            options.compareLauncherDirectory = value;
        } else {
            throw std::runtime_error("unknown option " + name + "\n" + kUsage);
        }
    }
    // Zero packing rounds are a valid choice that leaves the comparison out, but not together with
    // --pack-only, where nothing would remain to be measured.
    if (options.bin.empty() || options.cache.empty() || options.out.empty() || options.rounds < 1 ||
        options.payloads.empty() || options.packRounds < 0 ||
        (options.packOnly && options.packRounds < 1)) {
        throw std::runtime_error(std::string(kUsage));
    }
    // linkLaunchers looks at the fresh-pack names only while it goes through the payloads, so a
    // name missing there would have no effect. With --payloads big --fresh-pack tiny the payloads
    // become big and tiny.
    for (const std::string& name : options.freshPack) {
        if (std::find(options.payloads.begin(), options.payloads.end(), name) ==
            options.payloads.end()) {
            options.payloads.push_back(name);
        }
    }
    return options;
}

// The f_type of the file system that holds directory, or 0 when statfs fails. With 0, inMemory
// says false and fileSystemName gives "magic 0x0".
long fileSystemMagic(const fs::path& directory) {
    struct statfs status {};
    return statfs(directory.c_str(), &status) == 0 ? static_cast<long>(status.f_type) : 0;
}

std::string fileSystemName(const fs::path& directory) {
    static const std::map<long, std::string> names = {
        {kTmpfsMagic, "tmpfs"}, {kRamfsMagic, "ramfs"}, {0xEF53, "ext4"},
        {0x58465342, "xfs"},    {0x9123683E, "btrfs"},  {0x794C7630, "overlayfs"},
        {0x2FC12FC1, "zfs"},    {0x6969, "nfs"},        {0x65735546, "fuse"},
        {0x01021997, "9p"},     {0x61756673, "aufs"},   {0xF2F52010, "f2fs"}};
    long magic = fileSystemMagic(directory);
    auto found = names.find(magic);
    if (found != names.end()) {
        return found->second;
    }
    char text[32];
    snprintf(text, sizeof text, "magic 0x%lx", magic);
    return text;
}

bool inMemory(const fs::path& directory) {
    long magic = fileSystemMagic(directory);
    return magic == kTmpfsMagic || magic == kRamfsMagic;
}

/// The disk-backed temporary directory: TMPDIR, /var/tmp or /tmp, the first
/// that is not in memory.
fs::path diskDirectory() {
    std::vector<fs::path> candidates;
    if (const char* tmpdir = getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] != 0) {
        candidates.emplace_back(tmpdir);
    }
    candidates.insert(candidates.end(), {"/var/tmp", "/tmp"});
    // Existence and write access are tested before inMemory, which would take a missing directory
    // for one on a disk. With TMPDIR=/dev/shm on tmpfs, that candidate is passed over and /var/tmp
    // comes next.
    for (const fs::path& candidate : candidates) {
        if (fs::is_directory(candidate) && access(candidate.c_str(), W_OK) == 0 &&
            !inMemory(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("no disk-backed temporary directory (TMPDIR, /var/tmp, /tmp)");
}

fs::path makePrivateDirectory(const fs::path& directory, const std::string& prefix) {
    // mkdtemp replaces the six X in place and creates the directory for this user only, so the
    // pattern has to be a writable string and afterwards holds the final path.
    std::string pattern = (directory / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory in " + directory.string());
    }
    return pattern;
}

// Creates two directories side by side, hence on the same file system: the root for the runs and
// the kept cache. Both stay until removeTargets deletes them.
Target makeTarget(const std::string& label, const fs::path& directory) {
    return {label, makePrivateDirectory(directory, "onefile-bench"), fileSystemName(directory),
            makePrivateDirectory(directory, "onefile-bench-cache")};
}

// Collects the machine's description from /proc and system calls. A missing cpuinfo line or a
// failed uname leaves that field at its default, while a failure to list /proc throws.
Machine describeMachine(std::vector<Target> targets) {
    Machine machine;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, which under taskset can be fewer than those
    // online; the online count serves when the call fails.
    machine.cores = sched_getaffinity(0, sizeof set, &set) == 0
                        ? static_cast<unsigned>(CPU_COUNT(&set))
                        : static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            // The line reads "model name", a tab, a colon, a space and the name, so the name
            // begins two characters after the colon. The first processor speaks for the rest.
            machine.processor = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname name{};
    if (uname(&name) == 0) {
        machine.kernel = name.release;
    }
    std::ifstream loadAverage("/proc/loadavg");
    std::string one, five, fifteen;
    loadAverage >> one >> five >> fifteen;
    machine.loadAverage = one + " " + five + " " + fifteen;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string file = entry.path().filename().string();
        // The directories of processes are named by their number alone; entries such as self or
        // meminfo contain other characters.
        if (file.find_first_not_of("0123456789") == std::string::npos) {
            ++machine.processCount;
        }
    }
    machine.targets = std::move(targets);
    return machine;
}

/// Packs every payload's launcher (and the metadata floor's, and those of
/// the page-cache comparison). Their pages stay as the packer's writes left
/// them.
Launchers linkLaunchers(const std::vector<Payload>& payloads, const fs::path& bin,
                        const fs::path& directory, const std::vector<std::string>& pageCache) {
    fs::create_directories(directory);
    Launchers launchers;
    for (const Payload& payload : payloads) {
        // The first pass packs the payload's tree, the second its empty tree, and that only where
        // bytesAndMetadataFloors is set. Payload many thus gives the launcher many and, with the
        // flag, many-empty.
        for (bool empty : {false, true}) {
            if (empty && !payload.bytesAndMetadataFloors) {
                continue;
            }
            fs::path launcher = directory / (payload.name + (empty ? "-empty" : ""));
            packLauncher(bin, empty ? payload.emptyTree() : payload.tree(), launcher);
            (empty ? launchers.empty : launchers.full)[payload.name] = launcher;
        }
        // Only the re-read launcher is packed here. The fresh one just gets its path, and this
        // function puts no file there.
        if (std::find(pageCache.begin(), pageCache.end(), payload.name) != pageCache.end()) {
            launchers.fresh[payload.name] = directory / (payload.name + "-fresh");
            launchers.reread[payload.name] = directory / (payload.name + "-reread");
            packLauncher(bin, payload.tree(), launchers.reread.at(payload.name));
        }
        if (std::find(std::begin(kPersistentRunDirectoryPayloads),
                      std::end(kPersistentRunDirectoryPayloads),
                      payload.name) != std::end(kPersistentRunDirectoryPayloads)) {
            // Its run directory: {CACHE_DIR}/onefile/<payload>-cached-{DIGEST}.
            launchers.cached[payload.name] = directory / (payload.name + "-cached");
            packLauncher(bin, payload.tree(), launchers.cached.at(payload.name), {"--cache"});
        }
    }
    return launchers;
}

/// A field of a /proc status or smaps file, in KiB.
double statusKibibytes(const fs::path& status, const std::string& field) {
    // The colon belongs to the match, so that Rss does not find RssAnon. From "RssAnon:  1234 kB"
    // std::stod skips the blanks, reads 1234 and stops at the unit.
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + field + " in " + status.string());
}

/// The launcher's anonymous memory after the walk, as its child sees it, and
/// how much of its file the kernel maps with huge pages.
void measureLauncher(Summary& summary, const std::string& what, const fs::path& launcher,
                     const Target& target, const fs::path& scratch, bool memory) {
    // The launcher's child, bench_app, finds this path in its environment and writes the
    // launcher's status followed by its smaps_rollup there. RssAnon comes from the first part,
    // FilePmdMapped from the second. The child truncates the file when it opens it, so one path
    // serves run after run.
    fs::path status = scratch / "parent-status.txt";
    Command command{{launcher.string()}};
    command.environment = {{"TMPDIR", target.root.string()},
                           {"ONEFILE_BENCH_PARENT_MEMORY", status.string()}};
    runChecked(command, "the memory run of " + what);
    if (memory) {
        summary.memory.push_back({"launcher-linux, " + what, statusKibibytes(status, "RssAnon")});
    }
    summary.hugePages.push_back({what, statusKibibytes(status, "FilePmdMapped"),
                                 static_cast<double>(fs::file_size(launcher)) / 1024});
}

void measureLauncherMemory(Summary& summary, const std::vector<Payload>& payloads,
                           const Launchers& launchers, const Target& target,
                           const fs::path& scratch) {
    for (const Payload& payload : payloads) {
        measureLauncher(summary, payload.name, launchers.full.at(payload.name), target, scratch,
                        true);
        // reread has entries only for the fresh-pack payloads. rereadLauncher has to come before
        // the run that is measured. The false leaves out a second memory row, so this run adds to
        // the huge pages only.
        if (launchers.reread.count(payload.name) != 0) {
            const fs::path& reread = launchers.reread.at(payload.name);
            rereadLauncher(reread, target);
            measureLauncher(summary, payload.name + ", re-read", reread, target, scratch, false);
        }
    }
}

void measureCompressedMemory(Summary& summary, const std::vector<Payload>& payloads,
                             const fs::path& bin, const Target& target, const fs::path& scratch) {
    fs::path report = scratch / "walk-memory.txt";
    for (const Payload& payload : payloads) {
        if (!payload.compressed) {
            continue;
        }
        for (int level : kCompressionLevels) {
            Command command{{(bin / "bench-compressed-walk").string(), "--memory",
                             payload.compressedBlob(level).string(), target.root.string()}};
            command.output = report;
            runChecked(command, "the memory run of the compressed walk");
            // Empties the root but keeps it, so the next level unpacks into a directory without
            // files of the one before.
            for (const auto& entry : fs::directory_iterator(target.root)) {
                fs::remove_all(entry.path());
            }
            std::ifstream in(report);
            std::string line;
            std::getline(in, line);
            summary.memory.push_back(
                {"compressed walk, " + payload.name + " level " + std::to_string(level),
                 std::stod(line.substr(line.find('=') + 1))});
        }
    }
}

// Runs the launcher once under callgrind and stores its instruction count. Without valgrind it
// returns early and the summary keeps its value.
void countInstructions(Summary& summary, const fs::path& valgrind, const fs::path& launcher,
                       const Target& target, const fs::path& scratch) {
    if (valgrind.empty()) {
        return;
    }
    fs::path outputs = scratch / "callgrind";
    // The output directory may come from an earlier run with the same --out. Its files have to go,
    // since the largest total found below wins, whichever run it came from.
    fs::remove_all(outputs);
    fs::create_directories(outputs);
    // Its warnings (such as of a system call that it does not know, which
    // the launcher then does without) go to a log, not into the table.
    Command command{{valgrind.string(), "--tool=callgrind", "-q",
                     "--log-file=" + (outputs / "valgrind.log").string(),
                     "--callgrind-out-file=" + (outputs / "out.%p").string(), launcher.string()}};
    command.environment = {{"TMPDIR", target.root.string()}};
    runChecked(command, "callgrind");
    // A child that runs before it executes the application would leave a
    // file of its own; the launcher's is the one with the most instructions.
    unsigned long long most = 0;
    // Reads each file, the log too, and keeps the largest number after "summary:" or "totals:".
    // With no such line the count stays 0.
    for (const auto& entry : fs::directory_iterator(outputs)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
                most = std::max(most, std::stoull(line.substr(line.find(':') + 1)));
            }
        }
    }
    summary.callgrindInstructions = most;
}

const char* floorCopyText(FloorCopy copy) {
    switch (copy) {
        case FloorCopy::Write:
            return "write from a mapping";
        case FloorCopy::Sendfile:
            return "sendfile";
        case FloorCopy::CopyFileRange:
            return "copy_file_range (sendfile across file systems)";
    }
    return "?";
}

/// What bench-peak-memory reports for a program that does nothing: the
/// least that a packer's peak can be.
double peakOfTrue(const fs::path& bin, const fs::path& scratch) {
    // bench-peak-memory writes "peak_kib=N" to the report, and the part after the equals sign is
    // returned, still in KiB; main divides it by 1024 for MiB.
    fs::path report = scratch / "peak-true.txt";
    runChecked(
        {{(bin / "bench-peak-memory").string(), report.string(), findProgram("true").string()}},
        "bench-peak-memory");
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    return std::stod(line.substr(line.find('=') + 1));
}

// Deletes what makeTarget created. The error_code overload keeps a failed removal from being
// thrown as an exception, which matters in main's catch block, where a further one would leave
// main.
void removeTargets(const std::vector<Target>& targets) {
    for (const Target& target : targets) {
        std::error_code ignored;
        fs::remove_all(target.root, ignored);
        fs::remove_all(target.keptCache, ignored);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A shell without job control starts a background command with SIGINT
    // and SIGQUIT ignored, and the launcher keeps what it inherits ignored:
    // the interrupt runs need them back as they are in a terminal.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    // Declared outside the try block so that the catch block can delete the directories made
    // before an error; a failure before the first makeTarget finds an empty list.
    std::vector<Target> targets;
    try {
        Options options = parseOptions(argc, argv);
        fs::create_directories(options.out);
        Programs programs{options.bin, findProgram("zstd"), findProgram("tar"), findProgram("dd"),
                          findProgram("rm")};
        programs.floorCopy = options.floorCopy;
        // An empty path stands for a program that was not found, so this stops the run before the
        // payloads are prepared.
        for (const fs::path& program : {programs.zstd, programs.tar, programs.dd, programs.rm}) {
            if (program.empty()) {
                throw std::runtime_error("zstd, tar, dd and rm must be on the PATH");
            }
        }
        // Overrides --payloads: the harness effects work on tiny alone, and payloads.front() and
        // full.at("tiny") below rely on it.
        if (options.harnessEffects) {
            options.payloads = {"tiny"};
        }
        std::vector<Payload> payloads =
            preparePayloads(options.cache, options.bin, options.payloads);
        auto generated = std::chrono::steady_clock::now();
        Launchers launchers;
        // The harness effects need the launchers even with --pack-only. Otherwise --pack-only
        // leaves them unpacked, and the maps handed to runRounds are empty.
        if (!options.packOnly || options.harnessEffects) {
            launchers =
                linkLaunchers(payloads, options.bin, options.out / "launchers", options.freshPack);
        }

        // The order matters: front() is used below as the target in memory and back() as the one
        // on disk. A directory given with --disk is taken as it is, without the checks of
        // diskDirectory.
        targets.push_back(makeTarget("shm", "/dev/shm"));
        targets.push_back(
            makeTarget("disk", options.disk.empty() ? diskDirectory() : options.disk));
        fs::path scratch = options.out / "scratch";
        fs::create_directories(scratch);

        if (options.harnessEffects) {
            measureHarnessEffects(payloads.front(), launchers.full.at("tiny"),
                                  options.compareLauncherDirectory, options.out / "launchers",
                                  targets, programs, options.rounds, stdout);
            // This return bypasses the removal at the end of main, so the targets are deleted
            // here.
            removeTargets(targets);
            return 0;
        }

        Machine machine = describeMachine(targets);
        Summary summary;
        // Set here for --pack-only; otherwise the result of summarise replaces this summary, so
        // everything added to it has to follow that call.
        summary.machine = machine;
        if (!options.packOnly) {
            std::vector<Job> jobs = allJobs(payloads, targets, options.freshPack);
            RoundResults results = runRounds(jobs, options.rounds, launchers, programs, scratch);
            summary = summarise(results, payloads, machine, options.rounds);
            summary.floorCopy = floorCopyText(options.floorCopy);
            measureLauncherMemory(summary, payloads, launchers, targets.front(), scratch);
            measureCompressedMemory(summary, payloads, options.bin, targets.front(), scratch);
            if (launchers.full.count("many") != 0) {
                countInstructions(summary, findProgram("valgrind"), launchers.full.at("many"),
                                  targets.front(), scratch);
            }
        }
        if (options.packRounds > 0) {
            // Packed where a user packs: on the disk.
            const Target& packTarget = targets.back();
            std::vector<Job> jobs = packingJobs(payloads, packTarget, options.packVariants);
            RoundResults results =
                runRounds(jobs, options.packRounds, launchers, programs, scratch, 0);
            // Adds to the summary of the unpacking rounds, or with --pack-only to the one that
            // holds just the machine, instead of replacing it.
            summarisePacking(summary, results, payloads, packTarget, options.packRounds,
                             options.packVariants);
            summary.spawnPeakMiB = peakOfTrue(options.bin, scratch) / 1024;
        }
        // Follows both parts so that the goals are judged on a summary with everything measured,
        // and precedes the table and the JSON file, which are written from it.
        judgeGoals(summary);
        summary.secondsTaken =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - generated).count();

        printTable(summary, stdout);
        writeJson(summary, options.out / "results.json");
        const fs::path gnuplot = findProgram("gnuplot");
        const bool charted = writeChart(summary, options.out, gnuplot);
        // The temporary string behind c_str() lives until the printf call is over. An empty
        // gnuplot path tells a missing program from a chart that was not made for another reason.
        printf("\nBenchmark took %.0f s (payload generation aside). Results: %s%s\n",
               summary.secondsTaken, (options.out / "results.json").c_str(),
               charted           ? (", chart: " + (options.out / "chart.png").string()).c_str()
               : gnuplot.empty() ? " (no chart: gnuplot is missing)"
                                 : " (no chart)");
    } catch (const std::exception& error) {
        fprintf(stderr, "\nonefile-bench: %s\n", error.what());
        removeTargets(targets);
        return 1;
    }
    removeTargets(targets);
    return 0;
}
