#include "measurements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "processes.h"
#include "seeded_random.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr uint64_t kShuffleSeed = 7;

const char* methodName(Method method) {
    switch (method) {
        case Method::Launcher:
            return "launcher";
        case Method::StartupFloor:
            return "startup-floor";
        case Method::ForkFloor:
            return "fork-floor";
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
    }
    return "?";
}

std::string levelLabel(int level) {
    return "L" + std::to_string(level);
}

/// Empty after a run, or the run left something behind.
void expectEmpty(const fs::path& directory, const std::string& after) {
    if (!fs::is_empty(directory)) {
        throw std::runtime_error(after + " left " +
                                 fs::begin(fs::directory_iterator(directory))->path().string());
    }
}

void removeAllIn(const fs::path& directory) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        fs::remove_all(entry.path());
    }
}

/// A disk-backed target starts each run with nothing pending for it.
void settle(const Target& target) {
    int descriptor = open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor != -1) {
        syncfs(descriptor);
        close(descriptor);
    }
}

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

class JobRunner {
  public:
    JobRunner(const Launchers& launchers, const Programs& programs, const fs::path& scratch)
        : launchers_(launchers), programs_(programs), timingReport_(scratch / "timing.txt") {}

    /// Runs the job once; its time in seconds, and the launcher's split.
    double run(const Job& job, Split* split) {
        preRead(job);
        if (job.target != nullptr) {
            settle(*job.target);
        }
        fs::remove(timingReport_);
        uint64_t nanoseconds = 0;
        switch (job.method) {
            case Method::Launcher:
            case Method::MetadataFloor:
                nanoseconds = runLauncher(job);
                if (job.method == Method::Launcher) {
                    *split = readSplit(timingReport_);
                }
                break;
            case Method::StartupFloor:
                nanoseconds = checked(bench::run({{application().string()}}), job);
                break;
            case Method::ForkFloor:
                nanoseconds =
                    checked(bench::run({{forkFloor().string(), application().string()}}), job);
                break;
            case Method::ByteFloor: {
                fs::path file = job.target->root / "bytes";
                nanoseconds = checked(
                    bench::run({{programs_.dd.string(), "if=" + job.payload->bytes().string(),
                                 "of=" + file.string(), "bs=1M", "status=none"}}),
                    job);
                nanoseconds += checked(bench::run({{programs_.rm.string(), file.string()}}), job);
                break;
            }
            case Method::Tar: {
                fs::path into = job.target->root / "x";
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
                nanoseconds =
                    checked(runPipeline({{programs_.zstd.string(), "-dcq",
                                          job.payload->compressedTar(job.level).string()}},
                                        {{programs_.tar.string(), "--no-same-owner", "-xf", "-",
                                          "-C", into.string()}}),
                            job);
                break;
            }
            case Method::DecodeOurs:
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
        if (job.target != nullptr) {
            if (job.method == Method::CompressedWalk || job.method == Method::ZstdTar) {
                removeAllIn(job.target->root);  // the removal is not part of these
            }
            expectEmpty(job.target->root, jobKey(job));
        }
        return static_cast<double>(nanoseconds) / 1e9;
    }

  private:
    fs::path application() const { return programs_.bin / "bench-app"; }
    fs::path forkFloor() const { return programs_.bin / "bench-fork-floor"; }

    uint64_t runLauncher(const Job& job) {
        const auto& launchers = job.method == Method::Launcher ? launchers_.full : launchers_.empty;
        Command command{{launchers.at(job.payload->name).string()}};
        command.environment = {{"TMPDIR", job.target->root.string()}};
        if (job.method == Method::Launcher) {
            command.environment.push_back({"TALVEX_ONEFILE_TIMING", timingReport_.string()});
        }
        return checked(bench::run(command), job);
    }

    uint64_t checked(const Outcome& outcome, const Job& job) {
        if (outcome.exitStatus != 0) {
            throw std::runtime_error(jobKey(job) + ": a program exited with " +
                                     std::to_string(outcome.exitStatus));
        }
        return outcome.nanoseconds;
    }

    void preRead(const Job& job) {
        std::vector<fs::path> inputs = {application()};
        const Payload* payload = job.payload;
        switch (job.method) {
            case Method::Launcher:
                inputs.push_back(launchers_.full.at(payload->name));
                break;
            case Method::MetadataFloor:
                inputs.push_back(launchers_.empty.at(payload->name));
                break;
            case Method::StartupFloor:
                break;
            case Method::ForkFloor:
                inputs.push_back(forkFloor());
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
        }
        for (const fs::path& input : inputs) {
            readIntoPageCache(input);
        }
    }

    const Launchers& launchers_;
    const Programs& programs_;
    fs::path timingReport_;
};

}  // namespace

std::string jobKey(Method method, const std::string& payload, const std::string& where) {
    return std::string(methodName(method)) + "/" + payload + "/" + where;
}

std::string jobKey(const Job& job) {
    std::string where = job.target != nullptr ? job.target->label : "-";
    if (job.method == Method::CompressedWalk || job.method == Method::ZstdTar ||
        job.method == Method::DecodeOurs || job.method == Method::DecodeZstd) {
        where += "-" + levelLabel(job.level);
    }
    return jobKey(job.method, job.payload != nullptr ? job.payload->name : "-", where);
}

std::vector<Job> allJobs(const std::vector<Payload>& payloads, const std::vector<Target>& targets) {
    std::vector<Job> jobs = {{Method::StartupFloor, nullptr, nullptr, 0},
                             {Method::ForkFloor, nullptr, nullptr, 0}};
    for (const Payload& payload : payloads) {
        for (const Target& target : targets) {
            for (Method method :
                 {Method::Launcher, Method::ByteFloor, Method::MetadataFloor, Method::Tar}) {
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
            jobs.push_back({Method::DecodeOurs, &payload, nullptr, level});
            jobs.push_back({Method::DecodeZstd, &payload, nullptr, level});
        }
    }
    return jobs;
}

RoundResults runRounds(const std::vector<Job>& jobs, int rounds, const Launchers& launchers,
                       const Programs& programs, const fs::path& scratch) {
    JobRunner runner(launchers, programs, scratch);
    SeededRandom random(kShuffleSeed);
    RoundResults results;
    std::vector<const Job*> order;
    for (const Job& job : jobs) {
        order.push_back(&job);
    }
    for (int round = 0; round <= rounds; ++round) {
        for (size_t i = order.size(); i > 1; --i) {
            std::swap(order[i - 1], order[random.between(0, i - 1)]);
        }
        for (const Job* job : order) {
            Split split;
            double seconds = runner.run(*job, &split);
            if (round == 0) {
                continue;  // the warm-up round only fills caches
            }
            results.seconds[jobKey(*job)].push_back(seconds);
            if (job->method == Method::Launcher) {
                results.splits[job->payload->name + "/" + job->target->label].push_back(split);
            }
        }
        fprintf(stderr, "\ronefile-bench: %s %d of %d", round == 0 ? "warm-up" : "round", round,
                rounds);
    }
    fprintf(stderr, "\n");
    return results;
}

}  // namespace bench
