// The signal storm: many runs of a real launcher carrying a large payload,
// each sent SIGINT, SIGTERM, SIGQUIT or SIGHUP (and some a second, different one) at
// a moment drawn from the seed. Each run is judged by the phase its signal
// was seen to land in; the figures are printed at the end. Exits with 1 when
// any run left something behind or ended with a status that its phase does
// not promise.
//
//   reliability_storm [--runs N] [--seed S] [--jobs J] [--files F] [--megabytes M] [--verbose]

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "payload.h"
#include "storm_figures.h"
#include "storm_run.h"

namespace {

struct StormOptions {
    int runs = 500;
    std::uint64_t seed = 1;
    int jobs = 4;
    PayloadShape payload{300, 12u << 20};
    bool verbose = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: reliability_storm [--runs N] [--seed S] [--jobs J] [--files F] "
                 "[--megabytes M] [--verbose]\n");
    std::exit(2);
}

StormOptions parseOptions(int argc, char** argv) {
    StormOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage();
        }
        char* end = nullptr;
        unsigned long long value = std::strtoull(argv[++i], &end, 10);
        if (*end != '\0' || value == 0) {
            usage();
        }
        if (option == "--runs") {
            options.runs = static_cast<int>(value);
        } else if (option == "--seed") {
            options.seed = value;
        } else if (option == "--jobs") {
            options.jobs = static_cast<int>(value);
        } else if (option == "--files") {
            options.payload.files = static_cast<int>(value);
        } else if (option == "--megabytes") {
            options.payload.totalBytes = value << 20;
        } else {
            usage();
        }
    }
    return options;
}

fs::path makeScratch() {
    std::string pattern = (fs::temp_directory_path() / "onefile-storm-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    return pattern;
}

/// Each worker runs the next run that nobody has taken, in a TMPDIR of its
/// own, so that whatever a run leaves is its own.
void runStorm(const StormOptions& options, const fs::path& scratch, const fs::path& launcher,
              const StormTimings& timings, StormFigures& figures) {
    std::atomic<int> nextRun{0};
    std::mutex reporting;
    auto work = [&](int worker) {
        StormWorkspace workspace(scratch / ("tmp-" + std::to_string(worker)));
        for (int index = nextRun++; index < options.runs; index = nextRun++) {
            RunPlan plan = RunPlan::draw(options.seed, index, timings);
            try {
                RunVerdict verdict = judgeRun(performRun(plan, launcher, workspace));
                std::lock_guard lock(reporting);
                figures.add(plan, verdict);
                if (verdict.wrongStatus || verdict.leftover || options.verbose) {
                    std::printf("%s%s\n%s",
                                verdict.wrongStatus || verdict.leftover ? "FAILED " : "",
                                plan.describe().c_str(), verdict.explanation.c_str());
                }
            } catch (const std::exception& error) {
                std::lock_guard lock(reporting);
                figures.addHarnessFailure();
                std::printf("FAILED %s\n  harness: %s\n", plan.describe().c_str(), error.what());
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < options.jobs; ++worker) {
        workers.emplace_back(work, worker);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

}  // namespace

int main(int argc, char** argv) {
    StormOptions options = parseOptions(argc, argv);
    // A launcher that SIGQUIT ends before its handler is set up would dump core.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    fs::path scratch = makeScratch();
    StormFigures figures;
    try {
        fs::path launcher = scratch / "storm-launcher";
        packPayloadLauncher(scratch / "payload", launcher, options.payload);
        fs::remove_all(scratch / "payload");
        StormWorkspace timingWorkspace(scratch / "tmp-timing");
        StormTimings timings = measureTimings(launcher, timingWorkspace);
        std::printf("signal storm: seed %llu, %d runs, %d at a time; payload %d files, %llu MiB\n",
                    static_cast<unsigned long long>(options.seed), options.runs, options.jobs,
                    options.payload.files,
                    static_cast<unsigned long long>(options.payload.totalBytes >> 20));
        std::printf(
            "unhindered: %lld us until the handler is set up, %lld us until the "
            "application starts, %lld us from its end to the launcher's exit\n",
            static_cast<long long>(timings.untilArmed.count()),
            static_cast<long long>(timings.untilStarted.count()),
            static_cast<long long>(timings.untilExited.count()));
        std::fflush(stdout);
        runStorm(options, scratch, launcher, timings, figures);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "storm: %s\n", error.what());
        fs::remove_all(scratch);
        return 1;
    }
    figures.print(stdout);
    fs::remove_all(scratch);
    return figures.clean() ? 0 : 1;
}
