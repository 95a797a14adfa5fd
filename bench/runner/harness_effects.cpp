/*
 * Times the tiny launcher against a tar extraction followed by rm while one detail of starting or
 * preparing them changes. measureHarnessEffects makes a job for each variant, target and program,
 * shuffles the jobs in every round and files the seconds under a text key built from those three
 * parts. EffectRunner performs one run: it prepares the files and the target, applies the variant
 * around the start, then insists that the target is empty again. The printing rebuilds the same
 * keys and divides times of the same round, which works because each job adds one time per counted
 * round.
 */
#include "harness_effects.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>

#include "processes.h"
#include "seeded_random.h"
#include "statistics.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr uint64_t kShuffleSeed = 11;

enum class Variant {
    Benchmark,       // as the benchmark times: posix_spawn, pre-read, syncfs, timing report
    NoSync,          // no syncfs of the target before the run
    NoPreRead,       // the inputs not read into the page cache before the run
    NoTimingReport,  // the launcher without TALVEX_ONEFILE_TIMING
    ForkAndExec,     // every program started by fork and exec from the benchmark
    ShellEach,       // every program started through sh -c
    OneShell,        // sh -c 'tar ... && rm -rf ...' against sh -c 'launcher'
    AllCpus,         // the programs may run on every CPU of the machine
    OneCpu,          // the programs run on one CPU only
};

struct VariantText {
    Variant variant;
    const char* name;
};

// One row per enumerator; the order here is also the order of the printed rows. The name becomes
// part of the result key, so two equal names would mix the times of two variants.
constexpr VariantText kVariants[] = {
    {Variant::Benchmark, "as the benchmark (posix_spawn, pre-read, sync)"},
    {Variant::NoSync, "no syncfs before the run"},
    {Variant::NoPreRead, "no pre-read of the inputs"},
    {Variant::NoTimingReport, "launcher without its timing report"},
    {Variant::ForkAndExec, "fork+exec from the harness"},
    {Variant::ShellEach, "each program through sh -c"},
    {Variant::OneShell, "one sh -c for tar && rm, one for the launcher"},
    {Variant::AllCpus, "on every CPU (not pinned)"},
    {Variant::OneCpu, "on one CPU"},
};

struct Subject {
    std::string name;
    fs::path launcher;
};

/// Sets the benchmark's CPU set for the programs that it starts while alive.
class CpuSetScope {
  public:
    // A null set leaves the affinity alone. Child processes inherit the affinity of the thread
    // that starts them, so changing the harness's own is enough. If setting it fails, the
    // destructor does not run, and there is nothing to restore.
    explicit CpuSetScope(const cpu_set_t* set) : active_(set != nullptr) {
        if (active_) {
            sched_getaffinity(0, sizeof previous_, &previous_);
            if (sched_setaffinity(0, sizeof *set, set) != 0) {
                throw std::runtime_error("cannot set the CPU set");
            }
        }
    }
    // Runs on an exception too; without it a run on one CPU would leave all later runs pinned
    // there.
    ~CpuSetScope() {
        if (active_) {
            sched_setaffinity(0, sizeof previous_, &previous_);
        }
    }
    // A copy would restore the saved set a second time.
    CpuSetScope(const CpuSetScope&) = delete;
    CpuSetScope& operator=(const CpuSetScope&) = delete;

  private:
    bool active_;
    cpu_set_t previous_{};
};

std::string shellQuoted(const std::string& text) {
    // Inside single quotes the shell takes everything literally except a single quote, which would
    // end the quoting, so such text is refused.
    if (text.find('\'') != std::string::npos) {
        throw std::runtime_error("a quote in " + text);
    }
    return "'" + text + "'";
}

// The arguments rm, -rf and /a b become 'rm' '-rf' '/a b', which the shell splits back into the
// same three words.
std::string shellLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + shellQuoted(argument);
    }
    return line;
}

class EffectRunner {
  public:
    // The payload and programs are kept by reference and must outlive the runner.
    EffectRunner(const Payload& tiny, const Programs& programs, const fs::path& report)
        : tiny_(tiny), programs_(programs), report_(report) {
        cpu_set_t current;
        CPU_ZERO(&current);
        sched_getaffinity(0, sizeof current, &current);
        CPU_ZERO(&oneCpu_);
        // Takes the lowest CPU that the harness may use now: with CPUs 2 to 5 allowed, only CPU 2
        // is set.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &current)) {
                CPU_SET(cpu, &oneCpu_);
                break;
            }
        }
        CPU_ZERO(&allCpus_);
        // Built from the number of online CPUs and not from the current affinity, so it can be
        // wider than the set the harness was started with. With 8 online it holds CPUs 0 to 7.
        for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_ONLN) && cpu < CPU_SETSIZE; ++cpu) {
            CPU_SET(static_cast<int>(cpu), &allCpus_);
        }
    }

    double launcher(const fs::path& launcher, Variant variant, const Target& target) {
        prepare(variant, target, {launcher});
        Command command{{launcher.string()}};
        command.environment = {{"TMPDIR", target.root.string()}};
        // prepare has already removed the old report, so in the variant without the variable no
        // report is requested and none is left over.
        if (variant != Variant::NoTimingReport) {
            command.environment.push_back({"TALVEX_ONEFILE_TIMING", report_.string()});
        }
        uint64_t nanoseconds = time(command, variant);
        expectEmpty(target);
        return static_cast<double>(nanoseconds) / 1e9;
    }

    double tarAndRemove(Variant variant, const Target& target) {
        prepare(variant, target, {programs_.tar, programs_.rm, tiny_.tar()});
        fs::path into = target.root / "x";
        // Created before the clock starts; the removal of the directory by rm does count.
        fs::create_directory(into);
        std::vector<std::string> tar = {
            programs_.tar.string(), "--no-same-owner", "-xf", tiny_.tar().string(), "-C",
            into.string()};
        std::vector<std::string> remove = {programs_.rm.string(), "-rf", into.string()};
        uint64_t nanoseconds = 0;
        // The joined line already contains its shell, so it is timed as Benchmark; passing
        // OneShell on would make time wrap it in a second one. The && lets a failing tar reach the
        // exit status check.
        if (variant == Variant::OneShell) {
            nanoseconds = time({{"/bin/sh", "-c", shellLine(tar) + " && " + shellLine(remove)}},
                               Variant::Benchmark);
        } else {
            // Two separate starts, whose times are added; what the harness does between them is
            // not counted.
            nanoseconds = time(tar, variant) + time(remove, variant);
        }
        expectEmpty(target);
        return static_cast<double>(nanoseconds) / 1e9;
    }

  private:
    void prepare(Variant variant, const Target& target, std::vector<fs::path> inputs) {
        fs::remove(report_);
        if (variant != Variant::NoPreRead) {
            for (const fs::path& input : inputs) {
                readIntoPageCache(input);
            }
        }
        if (variant != Variant::NoSync) {
            // Any descriptor on the target's file system serves syncfs, so the root directory is
            // opened. If that fails, the run goes ahead without the sync.
            int descriptor = open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (descriptor != -1) {
                syncfs(descriptor);
                close(descriptor);
            }
        }
    }

    // Takes the command by value, because the variant may rewrite its arguments and its way of
    // starting. For OneShell only the launcher arrives here with that variant.
    uint64_t time(Command command, Variant variant) {
        if (variant == Variant::ShellEach || variant == Variant::OneShell) {
            command.arguments = {"/bin/sh", "-c", shellLine(command.arguments)};
        }
        if (variant == Variant::ForkAndExec) {
            command.startWith = StartWith::ForkAndExec;
        }
        const cpu_set_t* set = variant == Variant::AllCpus  ? &allCpus_
                               : variant == Variant::OneCpu ? &oneCpu_
                                                            : nullptr;
        // Must live until run returns, since the programs take over the affinity when they are
        // started.
        CpuSetScope scope(set);
        Outcome outcome = run(command);
        if (outcome.exitStatus != 0) {
            throw std::runtime_error(command.arguments[0] + " exited with " +
                                     std::to_string(outcome.exitStatus));
        }
        return outcome.nanoseconds;
    }

    static void expectEmpty(const Target& target) {
        if (!fs::is_empty(target.root)) {
            throw std::runtime_error("a run left something in " + target.root.string());
        }
    }

    const Payload& tiny_;
    const Programs& programs_;
    fs::path report_;
    cpu_set_t oneCpu_{};
    cpu_set_t allCpus_{};
};

std::string spreadText(const Spread& spread) {
    char text[64];
    snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", spread.median, spread.lowerQuartile,
             spread.upperQuartile);
    return text;
}

}  // namespace

void measureHarnessEffects(const Payload& tiny, const fs::path& tinyLauncher,
                           const fs::path& compareLauncherDirectory, const fs::path& packDirectory,
                           const std::vector<Target>& targets, const Programs& programs, int rounds,
                           FILE* out) {
    std::vector<Subject> subjects = {{"launcher", tinyLauncher}};
    if (!compareLauncherDirectory.empty()) {
        fs::path compared = packDirectory / "tiny-compared";
        runChecked({{(programs.bin / "onefile-pack").string(), "build", "--launcher-dir",
                     compareLauncherDirectory.string(), "--entry", "app", tiny.tree().string(),
                     compared.string()}},
                   "packing tiny with the compared launcher");
        subjects.push_back({"compared", compared});
    }
    EffectRunner runner(tiny, programs, packDirectory / "effects-timing.txt");
    // The pointers refer to elements of targets and subjects, so neither vector may grow once jobs
    // are built.
    struct EffectJob {
        Variant variant;
        const Target* target;
        const Subject* subject;  // null: tar+rm
        std::string key;
    };
    std::vector<EffectJob> jobs;
    for (const VariantText& variant : kVariants) {
        for (const Target& target : targets) {
            std::string where = std::string(variant.name) + "/" + target.label + "/";
            jobs.push_back({variant.variant, &target, nullptr, where + "tar"});
            for (const Subject& subject : subjects) {
                jobs.push_back({variant.variant, &target, &subject, where + subject.name});
            }
        }
    }
    std::map<std::string, std::vector<double>> seconds;
    SeededRandom random(kShuffleSeed);
    std::vector<const EffectJob*> order;
    for (const EffectJob& job : jobs) {
        order.push_back(&job);
    }
    // Round 0 is run but not recorded: with rounds at 5, six rounds run and five times are kept.
    // At least one counted round is needed, or the lookups with at below throw.
    for (int round = 0; round <= rounds; ++round) {
        // Shuffles in place from the last slot down, starting from the order of the previous
        // round, so slow drifts of the machine do not fall on the same job each time.
        for (size_t i = order.size(); i > 1; --i) {
            std::swap(order[i - 1], order[random.between(0, i - 1)]);
        }
        for (const EffectJob* job : order) {
            double time = job->subject == nullptr
                              ? runner.tarAndRemove(job->variant, *job->target)
                              : runner.launcher(job->subject->launcher, job->variant, *job->target);
            if (round > 0) {
                seconds[job->key].push_back(time);
            }
        }
        fprintf(stderr, "\ronefile-bench: harness effects, round %d of %d", round, rounds);
    }
    fprintf(stderr, "\n");

    fprintf(out,
            "\nHarness effects on tiny: launcher / tar+rm, median [interquartile range] of %d "
            "interleaved rounds; times are medians.\n",
            rounds);
    for (const Target& target : targets) {
        fprintf(out, "\n%s\n%-48s %9s", target.label.c_str(), "variant", "tar+rm");
        for (const Subject& subject : subjects) {
            fprintf(out, " %9s  %-18s", subject.name.c_str(), (subject.name + " / tar+rm").c_str());
        }
        fprintf(out, "\n");
        for (const VariantText& variant : kVariants) {
            std::string where = std::string(variant.name) + "/" + target.label + "/";
            const std::vector<double>& tar = seconds.at(where + "tar");
            fprintf(out, "%-48s %7.2fms", variant.name, spreadOf(tar).median * 1e3);
            for (const Subject& subject : subjects) {
                const std::vector<double>& launcher = seconds.at(where + subject.name);
                std::vector<double> ratios;
                // Index i is the same round in both vectors. The median is taken over these
                // ratios, not over the two medians: launcher times 2, 4, 9 and tar times 1, 4, 3
                // give ratios 2, 1, 3 with median 2, while the medians 4 and 3 would give 1.33.
                for (size_t i = 0; i < launcher.size(); ++i) {
                    ratios.push_back(launcher[i] / tar[i]);
                }
                fprintf(out, " %7.2fms  %-18s", spreadOf(launcher).median * 1e3,
                        spreadText(spreadOf(ratios)).c_str());
            }
            fprintf(out, "\n");
        }
    }
}

}  // namespace bench
