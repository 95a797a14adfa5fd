/*
 * Carries out one planned run against a real launcher and gathers the raw facts that judgeRun
 * later weighs. performRun starts the launcher, waits for the moment the plan aims at, fires one
 * or two signals, and collects status, output and leftovers once the launcher is finished.
 * measureTimings runs the same launcher without signals, to give RunPlan::draw the spans it draws
 * delays from. Both reset the workspace's observer before each launch and empty its directory
 * after, so a workspace serves one run at a time.
 */
#include "storm_run.h"

#include <signal.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "launcher_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimingRuns = 3;
constexpr Microseconds kArmedPollInterval{50};

LaunchOptions optionsFor(const fs::path& launcher, const std::vector<std::string>& arguments,
                         const fs::path& temporaryDirectory) {
    LaunchOptions options;
    options.program = launcher.string();
    options.arguments = {options.program};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    // In the sanitizer build the leak check at every exit would double the
    // storm's time; the end-to-end tests keep it. Other builds ignore this.
    options.environment = {"TMPDIR=" + temporaryDirectory.string(), "ASAN_OPTIONS=detect_leaks=0"};
    return options;
}

/// Reads up to and including the next line that begins with prefix; false
/// when the output ends first.
bool awaitLine(LauncherProcess& process, const std::string& prefix) {
    try {
        // Lines that do not match are skipped; the loop ends by a match or by the exception
        // readLine throws.
        for (;;) {
            if (process.readLine().starts_with(prefix)) {
                return true;
            }
        }
    } catch (const std::runtime_error&) {
        return false;  // the judgement shows what came instead
    }
}

// Brackets the signal between two observations, since the exact phase it lands in cannot be read.
// The judge tries each phase from before to after, so the second look must wait until the signal
// is taken; an earlier one could miss the phase it landed in.
FiredSignal fire(pid_t launcher, int signalNumber, RunPhaseObserver& observer) {
    FiredSignal fired;
    fired.number = signalNumber;
    fired.before = observer.observe(launcher, signalNumber);
    if (kill(launcher, signalNumber) != 0) {
        throw std::runtime_error("kill failed");
    }
    waitUntilSignalTaken(launcher, signalNumber);
    fired.after = observer.observe(launcher, signalNumber);
    return fired;
}

// Hands the path back so that the directory exists before the constructor's next initializer, the
// observer, receives it.
const fs::path& createdDirectory(const fs::path& directory) {
    fs::create_directory(directory);
    return directory;
}

// Removes what it lists, so that the next run in this workspace is not blamed for it.
std::vector<std::string> takeLeftovers(const fs::path& temporaryDirectory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporaryDirectory)) {
        names.push_back(entry.path().filename().string());
        fs::remove_all(entry.path());
    }
    return names;
}

}  // namespace

StormWorkspace::StormWorkspace(const fs::path& directory)
    : temporaryDirectory(createdDirectory(directory)), observer(directory) {}

RunObservation performRun(const RunPlan& plan, const fs::path& launcher,
                          StormWorkspace& workspace) {
    workspace.observer.startRun();
    LauncherProcess process(
        optionsFor(launcher, plan.applicationArguments, workspace.temporaryDirectory));
    // Taken right after the launch, as in measureTimings, so drawn delays and measured spans share
    // a zero. With untilArmed at 1000 us, a Startup signal goes out 600 to 1400 us after this
    // point.
    Clock::time_point started = Clock::now();
    bool reachedMoment = true;
    switch (plan.target) {
        case StormTarget::Startup:
        case StormTarget::Unpacking:
            std::this_thread::sleep_until(started + plan.first.delay);
            break;
        case StormTarget::ChildRunning:
            reachedMoment = awaitLine(process, "started ");
            std::this_thread::sleep_for(plan.first.delay);
            break;
        case StormTarget::Ending:
            // The order matters: awaitLine discards the lines it passes, and a failed first wait
            // skips the second.
            reachedMoment = awaitLine(process, "started ") && awaitLine(process, "exiting ");
            std::this_thread::sleep_for(plan.first.delay);
            break;
    }

    RunObservation observation;
    // Without the awaited line no signal is sent, and the judge then accepts only an application
    // that ended on its own.
    if (reachedMoment) {
        observation.signals.push_back(fire(process.pid(), plan.first.number, workspace.observer));
        if (plan.second) {
            // Counted from the return of fire, when the first signal has been taken and observed.
            std::this_thread::sleep_for(plan.second->delay);
            observation.signals.push_back(
                fire(process.pid(), plan.second->number, workspace.observer));
        }
    }
    Outcome outcome = process.finish();
    observation.waitStatus = outcome.waitStatus;
    observation.output = outcome.output;
    observation.errors = outcome.errors;
    // Only after finish: files of a launcher still at work would count as leftovers.
    observation.leftovers = takeLeftovers(workspace.temporaryDirectory);
    return observation;
}

StormTimings measureTimings(const fs::path& launcher, StormWorkspace& workspace) {
    const fs::path& temporaryDirectory = workspace.temporaryDirectory;
    // Starting at the maximum lets the first run replace every field. Each field keeps its own
    // minimum, so the three may come from different runs: untilStarted of 900, 850 and 870 us
    // gives 850.
    StormTimings fastest{Microseconds::max(), Microseconds::max(), Microseconds::max()};
    for (int run = 0; run < kTimingRuns; ++run) {
        workspace.observer.startRun();
        LauncherProcess process(optionsFor(
            launcher, {"exit-after", "0", std::to_string(kApplicationStatus)}, temporaryDirectory));
        Clock::time_point begun = Clock::now();
        while (workspace.observer.observe(process.pid()) == RunPhase::Preparing) {
            std::this_thread::sleep_for(kArmedPollInterval);  // reading /proc slows the exec
        }
        Clock::time_point armedAt = Clock::now();
        bool spoke = awaitLine(process, "started ");
        Clock::time_point startedAt = Clock::now();
        spoke = spoke && awaitLine(process, "exiting ");
        Clock::time_point exitingAt = Clock::now();
        Outcome outcome = process.finish();
        Clock::time_point exitedAt = Clock::now();
        // One bad run spoils the measurement, as every later delay rests on it.
        if (!spoke || outcome.exitCode() != kApplicationStatus ||
            !takeLeftovers(temporaryDirectory).empty()) {
            throw std::runtime_error("a run without signals failed: " + outcome.errors);
        }
        auto since = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration_cast<Microseconds>(to - from);
        };
        fastest.untilArmed = std::min(fastest.untilArmed, since(begun, armedAt));
        fastest.untilStarted = std::min(fastest.untilStarted, since(begun, startedAt));
        fastest.untilExited = std::min(fastest.untilExited, since(exitingAt, exitedAt));
    }
    return fastest;
}
