/*
 * Builds the list of benchmark jobs, runs them in shuffled rounds and collects their times.
 * allJobs and packingJobs combine methods with payloads and targets; the jobs point into those
 * vectors, which must stay unchanged until runRounds is done. For each job JobRunner prepares the
 * inputs, flushes the target, starts the programs, checks their exit status and checks that the
 * target is empty. Launcher splits and peak memory come back through small files in the scratch
 * directory, which are removed around each run so that an old one is not read again. Results are
 * stored under text keys, one value per counted round.
 */
#include "measurements.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "processes.h"
#include "seeded_random.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr uint64_t kShuffleSeed = 7;

// The name is the first part of every job key, so renaming one changes the key its results are
// stored under. There is no default label, which lets a compiler warn about an enumerator without
// a case.
const char* methodName(Method method) {
    switch (method) {
        case Method::Launcher:
            return "launcher";
        case Method::FreshLauncher:
            return "fresh-launcher";
        case Method::RereadLauncher:
            return "reread-launcher";
        case Method::StartupFloor:
            return "startup-floor";
        case Method::ForkFloor:
            return "fork-floor";
        case Method::CloneFloor:
            return "clone-floor";
        case Method::SyscallFloor:
            return "syscall-floor";
        case Method::Interrupt:
            return "interrupt";
        case Method::ByteFloor:
            return "byte-floor";
        case Method::MetadataFloor:
            return "metadata-floor";
        case Method::Tar:
            return "tar";
        case Method::CompressedWalk:
            return "compressed-walk";
        case Method::ZstdTar:
            return "zstd-tar";
        case Method::DecodeOurs:
            return "decode-ours";
        case Method::DecodeZstd:
            return "decode-zstd";
        case Method::CachedFirst:
            return "cached-first";
        case Method::CachedLater:
            return "cached-later";
        case Method::PackStored:
            return "pack-stored";
        case Method::TarCreate:
            return "tar-create";
        case Method::PackCompressed:
            return "pack-compressed";
        case Method::TarZstd:
            return "tar-zstd";
    }
    return "?";
}

// Decides two things: run empties the target itself after these methods, and runRounds records
// peak memory and output size for them.
bool isPacking(Method method) {
    return method == Method::PackStored || method == Method::TarCreate ||
           method == Method::PackCompressed || method == Method::TarZstd;
}

// Must agree with the cases in JobRunner::run that call readSplit; a method listed only here would
// record a Split that nobody filled. MetadataFloor starts a launcher too, but without a timing
// report, so it is absent.
bool reportsSplit(Method method) {
    return method == Method::Launcher || method == Method::FreshLauncher ||
           method == Method::RereadLauncher || method == Method::CachedFirst ||
           method == Method::CachedLater;
}

/// Reads every file below the tree once.
void readTreeIntoPageCache(const fs::path& tree) {
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        // is_regular_file follows links, so a link to a file would pass it; the second test leaves
        // links out. Linked directories are not entered by the iterator's default options.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            readIntoPageCache(entry.path());
        }
    }
}

// The text is passed to bench-syscall-floor as its last argument.
const char* floorCopyName(FloorCopy copy) {
    switch (copy) {
        case FloorCopy::Write:
            return "write";
        case FloorCopy::Sendfile:
            return "sendfile";
        case FloorCopy::CopyFileRange:
            return "copy";
    }
    return "write";
}

std::string levelLabel(int level) {
    return "L" + std::to_string(level);
}

/// Empty after a run, or the run left something behind.
void expectEmpty(const fs::path& directory, const std::string& after) {
    // Only the first entry found is named in the message. A directory that no longer exists makes
    // is_empty throw as well.
    if (!fs::is_empty(directory)) {
        throw std::runtime_error(after + " left " +
                                 fs::begin(fs::directory_iterator(directory))->path().string());
    }
}

// Keeps the directory itself, because the target's root is used again by later jobs.
void removeAllIn(const fs::path& directory) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        fs::remove_all(entry.path());
    }
}

/// A disk-backed target starts each run with nothing pending for it.
void settle(const Target& target) {
    int descriptor = open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A root that cannot be opened is not an error; the run then starts without the flush.
    if (descriptor != -1) {
        syncfs(descriptor);
        close(descriptor);
    }
}

// Reads only the first line, made of name=value words. For "prepare_us=120 unpack_us=800" prepare
// becomes 120 and unpack 800, still in microseconds, and the other fields keep their defaults. A
// missing file leaves the line empty and ends in the exception below.
Split readSplit(const fs::path& report) {
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    Split split;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
        size_t equals = field.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string name = field.substr(0, equals);
        // Converted before the name is looked at, so an unknown name is ignored but its value must
        // still be a number, or stod throws.
        double value = std::stod(field.substr(equals + 1));
        if (name == "prepare_us") {
            split.prepare = value;
        } else if (name == "unpack_us") {
            split.unpack = value;
        } else if (name == "start_us") {
            split.start = value;
        } else if (name == "remove_us") {
            split.remove = value;
        }
    }
    if (line.empty()) {
        throw std::runtime_error("the launcher wrote no timing report to " + report.string());
    }
    return split;
}

// Runs one job at a time and keeps state between them: the path of the timing report, which all
// launcher runs share, the caches already published, and the figures of the last packing run.
class JobRunner {
  public:
    JobRunner(const Launchers& launchers, const Programs& programs, const fs::path& scratch)
        : launchers_(launchers), programs_(programs), timingReport_(scratch / "timing.txt") {}

    /// Runs the job once; its time in seconds, and the launcher's split.
    double run(const Job& job, Split* split) {
        // Comes before settle, because preparing may itself write: it packs launchers, starts them
        // untimed or fills the kept cache. Flushing afterwards keeps those writes out of the timed
        // run.
        prepare(job);
        if (job.target != nullptr) {
            settle(*job.target);
        }
        // Without this, a launcher that wrote no report would be credited with the split of an
        // earlier run; now readSplit throws instead.
        fs::remove(timingReport_);
        uint64_t nanoseconds = 0;
        switch (job.method) {
            case Method::Launcher:
            case Method::FreshLauncher:
            case Method::RereadLauncher:
            case Method::MetadataFloor:
                nanoseconds = runLauncher(job);
                // runLauncher asks for no report from the metadata floor, so reading one would
                // throw. The caller's split stays as it was.
                if (job.method != Method::MetadataFloor) {
                    *split = readSplit(timingReport_);
                }
                break;
            case Method::CachedFirst:
            case Method::CachedLater:
                nanoseconds = runCachedLauncher(job);
                *split = readSplit(timingReport_);
                break;
            case Method::PackStored:
                nanoseconds = pack(job, {packer().string(), "build", "--quiet", "--entry", "app",
                                         job.payload->tree().string(), packed(job).string()});
                break;
            case Method::TarCreate:
                nanoseconds = pack(job, {programs_.tar.string(), "-cf", packed(job).string(), "-C",
                                         job.payload->tree().string(), "."});
                break;
            case Method::PackCompressed:
                nanoseconds =
                    pack(job, {packer().string(), "blob", "--variant", "compressed", "--level",
                               std::to_string(job.level), "--quiet", "--entry", "app",
                               job.payload->tree().string(), packed(job).string()});
                break;
            case Method::TarZstd: {
                // Links followed, as the compressed variant follows them.
                Command archive = reportingPeak(
                    {programs_.tar.string(), "-chf", "-", "-C", job.payload->tree().string(), "."},
                    peakReport(0));
                // With -T0 zstd chooses its number of threads from the CPUs. Its peak goes to
                // report 1 while tar's goes to report 0, so the two programs of the pipeline do
                // not overwrite each other's figure.
                Command compress = reportingPeak(
                    {programs_.zstd.string(), "-q", "-T0", "-" + std::to_string(job.level)},
                    peakReport(1));
                // The last program of the pipeline writes the archive to the same path as the
                // other packing methods, where packingFigures looks for its size.
                compress.output = packed(job);
                // The 2 tells packingFigures to read both peak reports.
                nanoseconds = packingFigures(runPipeline(archive, compress), job, 2);
                break;
            }
            case Method::StartupFloor:
                // A floor without payload and target: the bare start of the application that the
                // other two start floors are given as their argument.
                nanoseconds = checked(bench::run({{application().string()}}), job);
                break;
            case Method::ForkFloor:
                nanoseconds =
                    checked(bench::run({{forkFloor().string(), application().string()}}), job);
                break;
            case Method::CloneFloor:
                nanoseconds =
                    checked(bench::run({{cloneFloor().string(), application().string()}}), job);
                break;
            case Method::SyscallFloor:
                nanoseconds =
                    checked(bench::run({{syscallFloor().string(), job.payload->manifest().string(),
                                         job.payload->bytes().string(), job.target->root.string(),
                                         floorCopyName(programs_.floorCopy)}}),
                            job);
                break;
            case Method::Interrupt: {
                Command command{
                    {launchers_.full.at(job.payload->name).string(), "--wait-for-interrupt"}};
                command.environment = {{"TMPDIR", job.target->root.string()}};
                Outcome outcome = runInterrupted(command, "ready\n", SIGINT);
                // The launcher ends with its application's status: ended by SIGINT.
                if (outcome.exitStatus != 128 + SIGINT) {
                    throw std::runtime_error(jobKey(job) + ": the launcher exited with " +
                                             std::to_string(outcome.exitStatus));
                }
                nanoseconds = outcome.nanoseconds;
                break;
            }
            case Method::ByteFloor: {
                fs::path file = job.target->root / "bytes";
                nanoseconds = checked(
                    bench::run({{programs_.dd.string(), "if=" + job.payload->bytes().string(),
                                 "of=" + file.string(), "bs=1M", "status=none"}}),
                    job);
                // The removal is timed and added to the copy, so the floor covers both writing the
                // bytes and deleting them.
                nanoseconds += checked(bench::run({{programs_.rm.string(), file.string()}}), job);
                break;
            }
            case Method::Tar: {
                fs::path into = job.target->root / "x";
                // Made by the harness and therefore untimed, while rm -rf below removes it within
                // the measured time.
                fs::create_directory(into);
                // Ownership as an ordinary user gets it, also when the bench runs as root.
                nanoseconds =
                    checked(bench::run({{programs_.tar.string(), "--no-same-owner", "-xf",
                                         job.payload->tar().string(), "-C", into.string()}}),
                            job);
                nanoseconds +=
                    checked(bench::run({{programs_.rm.string(), "-rf", into.string()}}), job);
                break;
            }
            case Method::CompressedWalk:
                nanoseconds =
                    checked(bench::run({{(programs_.bin / "bench-compressed-walk").string(),
                                         job.payload->compressedBlob(job.level).string(),
                                         job.target->root.string()}}),
                            job);
                break;
            case Method::ZstdTar: {
                fs::path into = job.target->root / "x";
                fs::create_directory(into);
                // zstd writes the decompressed archive to its standard output and tar reads it
                // from "-". One outcome covers both programs; the extracted tree is removed
                // further down, outside the time.
                nanoseconds =
                    checked(runPipeline({{programs_.zstd.string(), "-dcq",
                                          job.payload->compressedTar(job.level).string()}},
                                        {{programs_.tar.string(), "--no-same-owner", "-xf", "-",
                                          "-C", into.string()}}),
                            job);
                break;
            }
            case Method::DecodeOurs:
                // With --discard no output directory is passed, so the job has no target and skips
                // both the flush and the empty check.
                nanoseconds = checked(
                    bench::run({{(programs_.bin / "bench-compressed-walk").string(), "--discard",
                                 job.payload->compressedBlob(job.level).string()}}),
                    job);
                break;
            case Method::DecodeZstd:
                nanoseconds = checked(bench::run({{programs_.zstd.string(), "-dcq",
                                                   job.payload->frame(job.level).string()}}),
                                      job);
                break;
        }
        // The start floors and the decode jobs have no target, so there is nothing to clean or
        // check.
        if (job.target != nullptr) {
            if (job.method == Method::CompressedWalk || job.method == Method::ZstdTar ||
                isPacking(job.method)) {
                removeAllIn(job.target->root);  // the removal is not part of these
            }
            // Other methods must have removed their own files by now. A leftover throws, and since
            // runRounds does not catch it, the whole measurement stops.
            expectEmpty(job.target->root, jobKey(job));
        }
        return static_cast<double>(nanoseconds) / 1e9;
    }

    /// Of the last packing run: the program's peak resident memory (the
    /// larger of a pipeline's two) and the size of what it wrote.
    double lastPeakKibibytes() const { return lastPeakKibibytes_; }
    double lastOutputBytes() const { return lastOutputBytes_; }

  private:
    fs::path application() const { return programs_.bin / "bench-app"; }
    fs::path forkFloor() const { return programs_.bin / "bench-fork-floor"; }
    fs::path cloneFloor() const { return programs_.bin / "bench-clone-floor"; }
    fs::path syscallFloor() const { return programs_.bin / "bench-syscall-floor"; }
    fs::path packer() const { return programs_.bin / "onefile-pack"; }
    fs::path peakMemory() const { return programs_.bin / "bench-peak-memory"; }
    // One fixed name per target is enough, because run empties the root after each packing job.
    static fs::path packed(const Job& job) { return job.target->root / "packed"; }
    // Chooses the packed launcher by method; methods without a case of their own get the full one.
    // A payload with no entry in the chosen map makes at throw std::out_of_range.
    fs::path launcherOf(const Job& job) const {
        switch (job.method) {
            case Method::MetadataFloor:
                return launchers_.empty.at(job.payload->name);
            case Method::FreshLauncher:
                return launchers_.fresh.at(job.payload->name);
            case Method::RereadLauncher:
                return launchers_.reread.at(job.payload->name);
            default:
                return launchers_.full.at(job.payload->name);
        }
    }

    uint64_t runLauncher(const Job& job) {
        Command command{{launcherOf(job).string()}};
        command.environment = {{"TMPDIR", job.target->root.string()}};
        // The metadata floor runs without the report, in step with run, which does not read one
        // for it.
        if (job.method != Method::MetadataFloor) {
            command.environment.push_back({"TALVEX_ONEFILE_TIMING", timingReport_.string()});
        }
        return checked(bench::run(command), job);
    }

    /// A launcher with a persistent run directory. Its first start gets a
    /// cache directory of its own, removed untimed after the run; a later
    /// start uses the target's kept one, where an earlier run published.
    uint64_t runCachedLauncher(const Job& job) {
        const bool first = job.method == Method::CachedFirst;
        // The kept cache has to lie outside the target's root, because it stays filled after the
        // run and would otherwise fail the empty check.
        fs::path cacheHome = first ? job.target->root / "cache" : job.target->keptCache;
        if (first) {
            fs::create_directory(cacheHome);
        }
        Command command{{launchers_.cached.at(job.payload->name).string()}};
        command.environment = {{"TMPDIR", job.target->root.string()},
                               {"XDG_CACHE_HOME", cacheHome.string()},
                               {"TALVEX_ONEFILE_TIMING", timingReport_.string()}};
        uint64_t nanoseconds = checked(bench::run(command), job);
        expectPublished(cacheHome, job);
        // Removed only after expectPublished has looked at it, and before run checks that the root
        // is empty.
        if (first) {
            fs::remove_all(cacheHome);
        }
        return nanoseconds;
    }

    /// The cache holds the payload's published run directory, nothing partial.
    static void expectPublished(const fs::path& cacheHome, const Job& job) {
        fs::path place = cacheHome / "onefile";
        const std::string prefix = job.payload->name + "-cached-";
        bool published = false;
        for (const auto& entry : fs::directory_iterator(place)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 tests whether the name starts with the prefix. Payloads share
            // a target's kept cache, so entries of others are expected here.
            if (name.rfind(prefix, 0) != 0) {
                continue;
            }
            if (name.find(".partial") != std::string::npos) {
                throw std::runtime_error(jobKey(job) + " left " + entry.path().string());
            }
            published = true;
        }
        if (!published) {
            throw std::runtime_error(jobKey(job) + " published nothing in " + place.string());
        }
    }

    // Placed beside the timing report in the scratch directory, outside the target, so the reports
    // do not disturb the empty check.
    fs::path peakReport(int index) const {
        return timingReport_.parent_path() / ("peak-" + std::to_string(index) + ".txt");
    }

    /// The program run through bench-peak-memory, which writes its peak to report.
    Command reportingPeak(std::vector<std::string> arguments, const fs::path& report) const {
        // Puts the wrapper and its report path in front: tar -cf out becomes bench-peak-memory
        // report tar -cf out. The measured time therefore includes the start of the wrapper.
        arguments.insert(arguments.begin(),
                         {(programs_.bin / "bench-peak-memory").string(), report.string()});
        return Command{std::move(arguments)};
    }

    // A single program, so only report 0 is written and read.
    uint64_t pack(const Job& job, std::vector<std::string> arguments) {
        return packingFigures(bench::run(reportingPeak(std::move(arguments), peakReport(0))), job,
                              1);
    }

    /// The time; the largest of the programs' peaks and the output's size
    /// kept for lastPeakKibibytes and lastOutputBytes.
    uint64_t packingFigures(const Outcome& outcome, const Job& job, int programs) {
        // Comes first, so a failed program is reported by its exit status and not as a missing
        // peak or output file.
        uint64_t nanoseconds = checked(outcome, job);
        lastPeakKibibytes_ = 0;
        for (int index = 0; index < programs; ++index) {
            std::ifstream in(peakReport(index));
            std::string line;
            std::getline(in, line);
            if (line.rfind("peak_kib=", 0) != 0) {
                throw std::runtime_error(jobKey(job) + ": no peak memory reported");
            }
            // The prefix is 9 characters long, so "peak_kib=20480" yields 20480. Starting from 0,
            // the maximum of peaks 20480 and 51200 is 51200; the two are not added.
            lastPeakKibibytes_ = std::max(lastPeakKibibytes_, std::stod(line.substr(9)));
            // Removed after reading, so a later run that reports nothing is noticed.
            fs::remove(peakReport(index));
        }
        // Has to be read here, because run deletes the packed file right after the switch.
        lastOutputBytes_ = static_cast<double>(fs::file_size(packed(job)));
        return nanoseconds;
    }

    // Nearly all timed runs pass through here, so a program that fails does not contribute a time.
    uint64_t checked(const Outcome& outcome, const Job& job) {
        if (outcome.exitStatus != 0) {
            throw std::runtime_error(jobKey(job) + ": a program exited with " +
                                     std::to_string(outcome.exitStatus));
        }
        return outcome.nanoseconds;
    }

    /// Reads every input into the page cache; packs the fresh launcher anew,
    /// whose pages stay as the packer's writes left them; gives the re-read
    /// launcher the pages of a first run from the disk.
    void prepare(const Job& job) {
        // The application is read for every job, including those that do not start it.
        std::vector<fs::path> inputs = {application()};
        const Payload* payload = job.payload;
        switch (job.method) {
            case Method::Launcher:
            case Method::Interrupt:
                inputs.push_back(launchers_.full.at(payload->name));
                break;
            case Method::FreshLauncher:
                // The old file is removed first, so the packer creates a new one. The path is
                // deliberately not added to inputs, since reading it would change the page state
                // this method is about.
                fs::remove(launchers_.fresh.at(payload->name));
                packLauncher(programs_.bin, payload->tree(), launchers_.fresh.at(payload->name));
                break;
            case Method::RereadLauncher:
                // Starts the launcher untimed with the target as TMPDIR, so the job needs a
                // target. As with the fresh launcher, the file is not added to inputs.
                rereadLauncher(launchers_.reread.at(payload->name), *job.target);
                break;
            case Method::MetadataFloor:
                inputs.push_back(launchers_.empty.at(payload->name));
                break;
            case Method::StartupFloor:
                break;
            case Method::ForkFloor:
                inputs.push_back(forkFloor());
                break;
            case Method::CloneFloor:
                inputs.push_back(cloneFloor());
                break;
            case Method::SyscallFloor:
                inputs.insert(inputs.end(),
                              {syscallFloor(), payload->manifest(), payload->bytes()});
                break;
            case Method::ByteFloor:
                inputs.insert(inputs.end(), {programs_.dd, programs_.rm, payload->bytes()});
                break;
            case Method::Tar:
                inputs.insert(inputs.end(), {programs_.tar, programs_.rm, payload->tar()});
                break;
            case Method::CompressedWalk:
            case Method::DecodeOurs:
                inputs.insert(inputs.end(), {programs_.bin / "bench-compressed-walk",
                                             payload->compressedBlob(job.level)});
                break;
            case Method::ZstdTar:
                inputs.insert(inputs.end(),
                              {programs_.zstd, programs_.tar, payload->compressedTar(job.level)});
                break;
            case Method::DecodeZstd:
                inputs.insert(inputs.end(), {programs_.zstd, payload->frame(job.level)});
                break;
            case Method::CachedFirst:
                inputs.push_back(launchers_.cached.at(payload->name));
                break;
            case Method::CachedLater:
                inputs.push_back(launchers_.cached.at(payload->name));
                // May start the launcher once, before the inputs are read and before run flushes
                // the target.
                publishOnce(job);
                break;
            case Method::PackStored:
            case Method::PackCompressed:
                // The packing programs run inside bench-peak-memory, so it is read too. The
                // prebuilt launcher is found in lib/onefile beside the bin directory.
                inputs.insert(inputs.end(), {peakMemory(), packer(),
                                             programs_.bin.parent_path() / "lib" / "onefile" /
                                                 "launcher-linux-x86_64"});
                readTreeIntoPageCache(payload->tree());
                break;
            case Method::TarCreate:
                inputs.insert(inputs.end(), {peakMemory(), programs_.tar});
                readTreeIntoPageCache(payload->tree());
                break;
            case Method::TarZstd:
                inputs.insert(inputs.end(), {peakMemory(), programs_.tar, programs_.zstd});
                readTreeIntoPageCache(payload->tree());
                break;
        }
        // Runs after the switch, so reading is the last thing done to the inputs before the flush
        // and the timed start.
        for (const fs::path& input : inputs) {
            readIntoPageCache(input);
        }
    }

    /// The later starts' run directory, published once per payload and
    /// target by a first start that is not timed.
    void publishOnce(const Job& job) {
        const std::string key = job.payload->name + "/" + job.target->label;
        // The set lives as long as the runner, so each call of runRounds makes at most one such
        // start per payload and target.
        if (published_.count(key) != 0) {
            return;
        }
        Command command{{launchers_.cached.at(job.payload->name).string()}};
        command.environment = {{"TMPDIR", job.target->root.string()},
                               {"XDG_CACHE_HOME", job.target->keptCache.string()}};
        runChecked(command, "the first start of " + key);
        expectPublished(job.target->keptCache, job);
        // Noted only after the start succeeded and the directory was found; an exception before
        // this leaves the key out.
        published_.insert(key);
    }

    const Launchers& launchers_;
    const Programs& programs_;
    fs::path timingReport_;
    std::set<std::string> published_;
    double lastPeakKibibytes_ = 0;
    double lastOutputBytes_ = 0;
};

}  // namespace

// For the launcher method, payload P and target T the key is launcher/P/T.
std::string jobKey(Method method, const std::string& payload, const std::string& where) {
    return std::string(methodName(method)) + "/" + payload + "/" + where;
}

// A missing payload or target is written as "-": the startup floor becomes startup-floor/-/-, and
// zstd decoding of P at level 3 becomes decode-zstd/P/--L3.
std::string jobKey(const Job& job) {
    std::string where = job.target != nullptr ? job.target->label : "-";
    // These methods may run at several levels, so the level has to be in the key or their times
    // would mix. The packing methods use one fixed level and do without it.
    if (job.method == Method::CompressedWalk || job.method == Method::ZstdTar ||
        job.method == Method::DecodeOurs || job.method == Method::DecodeZstd) {
        where += "-" + levelLabel(job.level);
    }
    return jobKey(job.method, job.payload != nullptr ? job.payload->name : "-", where);
}

// Leaves out the method name and marks the launcher's state with a suffix: P/T for the ordinary
// launcher, P/T/fresh for the fresh one. Without suffixes the splits of different states would
// land in one list.
std::string splitKey(Method method, const std::string& payload, const std::string& target) {
    const char* state = method == Method::FreshLauncher    ? "/fresh"
                        : method == Method::RereadLauncher ? "/reread"
                        : method == Method::CachedFirst    ? "/cached-first"
                        : method == Method::CachedLater    ? "/cached-later"
                                                           : "";
    return payload + "/" + target + state;
}

void rereadLauncher(const fs::path& launcher, const Target& target) {
    // Dropping comes before the run, so that the run itself brings back the pages it touches.
    // Reading the whole file here would defeat that.
    dropFromPageCache(launcher);
    Command command{{launcher.string()}};
    command.environment = {{"TMPDIR", target.root.string()}};
    runChecked(command, "the first run of " + launcher.string());
}

void packLauncher(const fs::path& bin, const fs::path& tree, const fs::path& launcher,
                  const std::vector<std::string>& options) {
    Command command{{(bin / "onefile-pack").string(), "build", "--quiet", "--entry", "app"}};
    // The caller's options go after the fixed ones and before the tree and the output path, which
    // stay the last two arguments.
    command.arguments.insert(command.arguments.end(), options.begin(), options.end());
    command.arguments.insert(command.arguments.end(), {tree.string(), launcher.string()});
    runChecked(command, "packing " + launcher.string());
}

// Jobs hold pointers to elements of payloads and targets, so both vectors must outlive them and
// must not be resized. A compressed payload also requires at least one target, because
// targets.front() is used.
std::vector<Job> allJobs(const std::vector<Payload>& payloads, const std::vector<Target>& targets,
                         const std::vector<std::string>& pageCache) {
    // These depend on neither payload nor target and so appear once. A plain payload with the
    // CloneAndExec limit, no floors, no cache methods and two targets adds Launcher, Tar and
    // Interrupt for each target: 3 + 2 * 3 = 9 jobs.
    std::vector<Job> jobs = {{Method::StartupFloor, nullptr, nullptr, 0},
                             {Method::ForkFloor, nullptr, nullptr, 0},
                             {Method::CloneFloor, nullptr, nullptr, 0}};
    for (const Payload& payload : payloads) {
        const bool pageCacheStates =
            std::find(pageCache.begin(), pageCache.end(), payload.name) != pageCache.end();
        for (const Target& target : targets) {
            std::vector<Method> methods = {Method::Launcher, Method::Tar};
            if (payload.bytesAndMetadataFloors) {
                methods.insert(methods.end(), {Method::ByteFloor, Method::MetadataFloor});
            }
            // Together with the next condition this gives each payload either the syscall floor or
            // the interrupt run, not both.
            if (payload.limit != Limit::CloneAndExec) {
                methods.push_back(Method::SyscallFloor);
            }
            if (payload.limit == Limit::CloneAndExec) {
                methods.push_back(Method::Interrupt);  // the application quits at once
            }
            if (pageCacheStates) {
                methods.insert(methods.end(), {Method::FreshLauncher, Method::RereadLauncher});
            }
            if (std::find(std::begin(kPersistentRunDirectoryPayloads),
                          std::end(kPersistentRunDirectoryPayloads),
                          payload.name) != std::end(kPersistentRunDirectoryPayloads)) {
                methods.insert(methods.end(), {Method::CachedFirst, Method::CachedLater});
            }
            for (Method method : methods) {
                jobs.push_back({method, &payload, &target, 0});
            }
        }
        if (!payload.compressed) {
            continue;
        }
        for (int level : kCompressionLevels) {
            // The compressed comparison runs on the primary target only, to
            // keep the whole benchmark within its time.
            if (level == kTarComparisonLevel) {
                jobs.push_back({Method::CompressedWalk, &payload, &targets.front(), level});
                jobs.push_back({Method::ZstdTar, &payload, &targets.front(), level});
            }
            // Decoding writes to no target, so it is measured once per level and not for each
            // target.
            jobs.push_back({Method::DecodeOurs, &payload, nullptr, level});
            jobs.push_back({Method::DecodeZstd, &payload, nullptr, level});
        }
    }
    return jobs;
}

// Adds jobs in pairs, the packer beside the tar command it is compared with. Both variant flags
// off give an empty list.
std::vector<Job> packingJobs(const std::vector<Payload>& payloads, const Target& target,
                             PackVariants variants) {
    std::vector<Job> jobs;
    for (const Payload& payload : payloads) {
        if (payload.limit == Limit::CloneAndExec) {
            continue;  // the application alone: it would time the packer's start
        }
        if (variants.stored) {
            jobs.push_back({Method::PackStored, &payload, &target, 0});
            jobs.push_back({Method::TarCreate, &payload, &target, 0});
        }
        if (variants.compressed) {
            // Both programs get the same level, and run passes it on to their command lines.
            jobs.push_back({Method::PackCompressed, &payload, &target, kPackingLevel});
            jobs.push_back({Method::TarZstd, &payload, &target, kPackingLevel});
        }
    }
    return jobs;
}

RoundResults runRounds(const std::vector<Job>& jobs, int rounds, const Launchers& launchers,
                       const Programs& programs, const fs::path& scratch, int warmUpRounds) {
    JobRunner runner(launchers, programs, scratch);
    SeededRandom random(kShuffleSeed);
    RoundResults results;
    std::vector<const Job*> order;
    for (const Job& job : jobs) {
        order.push_back(&job);
    }
    // Only the wording of the progress line depends on this. It is judged by the first job, so
    // packing jobs are expected in a list of their own; an empty list is allowed.
    const bool packing = !jobs.empty() && isPacking(jobs.front().method);
    // Counted rounds are numbered from 1 and warm-up rounds end at 0. Two warm-up rounds and three
    // counted ones run as -1, 0, 1, 2, 3; with no warm-up the loop starts at 1.
    for (int round = 1 - warmUpRounds; round <= rounds; ++round) {
        // Shuffles the pointers in place from the last slot down and leaves the jobs where they
        // are. Each round continues from the previous order.
        for (size_t i = order.size(); i > 1; --i) {
            std::swap(order[i - 1], order[random.between(0, i - 1)]);
        }
        for (const Job* job : order) {
            // New for every job, so the values of one launcher run cannot pass to the next.
            Split split;
            double seconds = runner.run(*job, &split);
            if (round < 1) {
                continue;  // the warm-up round only fills caches
            }
            const std::string key = jobKey(*job);
            // Each job appends once per counted round, so equal positions under different keys
            // belong to the same round.
            results.seconds[key].push_back(seconds);
            if (reportsSplit(job->method)) {
                results.splits[splitKey(job->method, job->payload->name, job->target->label)]
                    .push_back(split);
            }
            if (isPacking(job->method)) {
                // Has to be read before the next packing run, which overwrites both figures in the
                // runner.
                results.peakKibibytes[key].push_back(runner.lastPeakKibibytes());
                results.outputBytes[key].push_back(runner.lastOutputBytes());
            }
        }
        // Warm-up rounds can have negative numbers, so they are shown as 0.
        fprintf(stderr, "\ronefile-bench: %s%s %d of %d", packing ? "packing " : "",
                round < 1 ? "warm-up" : "round", std::max(round, 0), rounds);
    }
    fprintf(stderr, "\n");
    return results;
}

}  // namespace bench
