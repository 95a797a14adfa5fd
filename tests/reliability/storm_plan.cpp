#include "storm_plan.h"

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kSecondSignalPercent = 30;
// The application lives this long in the runs that aim before it starts, so
// that a signal after its start still finds it running.
constexpr Microseconds kStartupApplicationLife{2'000};
// Either side of the moment the handler is set up: the header check and the
// start of the walk follow it within microseconds.
constexpr Microseconds kAroundHandlerSetUp{400};
constexpr Microseconds kChildWindow{3'000};
// A clean-up waits out the application's end; a second signal may land
// in that wait or in the removal after it.
constexpr Microseconds kNestedInGracePeriod{300'000};
constexpr Microseconds kNestedInRemoval{3'000};

struct TargetWeight {
    StormTarget target;
    int weight;
};

constexpr TargetWeight kTargets[] = {
    {StormTarget::Startup, 15},
    {StormTarget::Unpacking, 35},
    {StormTarget::ChildRunning, 30},
    {StormTarget::Ending, 20},
};

Microseconds uniform(std::mt19937_64& random, Microseconds limit) {
    return Microseconds(
        std::uniform_int_distribution<long long>(0, std::max<long long>(limit.count(), 0))(random));
}

std::vector<std::string> exitAfter(Microseconds life) {
    return {"exit-after", std::to_string(life.count()), std::to_string(kApplicationStatus)};
}

}  // namespace

const char* targetName(StormTarget target) {
    switch (target) {
        case StormTarget::Startup:
            return "startup";
        case StormTarget::Unpacking:
            return "unpacking";
        case StormTarget::ChildRunning:
            return "child running";
        case StormTarget::Ending:
            return "ending";
    }
    return "?";
}

RunPlan RunPlan::draw(std::uint64_t seed, int index, const StormTimings& timings) {
    std::seed_seq sequence{seed, static_cast<std::uint64_t>(index)};
    std::mt19937_64 random(sequence);
    RunPlan plan;
    plan.index = index;

    int total = 0;
    for (const TargetWeight& entry : kTargets) {
        total += entry.weight;
    }
    int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
    for (const TargetWeight& entry : kTargets) {
        if (pick < entry.weight) {
            plan.target = entry.target;
            break;
        }
        pick -= entry.weight;
    }

    size_t firstSignal = std::uniform_int_distribution<size_t>(0, kSignalCount - 1)(random);
    plan.first.number = kSignals[firstSignal];
    Microseconds nestedWindow = kNestedInRemoval + timings.untilExited;
    switch (plan.target) {
        case StormTarget::Startup:
            plan.applicationArguments = exitAfter(kStartupApplicationLife);
            plan.first.delay = std::max(Microseconds(0), timings.untilArmed - kAroundHandlerSetUp) +
                               uniform(random, 2 * kAroundHandlerSetUp);
            break;
        case StormTarget::Unpacking:
            plan.applicationArguments = exitAfter(kStartupApplicationLife);
            plan.first.delay = uniform(random, timings.untilStarted);
            break;
        case StormTarget::ChildRunning:
            // Mostly an application that waits for the interrupt, a third of
            // them with a process of their own that waits for it too; some end
            // on their own about when it comes.
            if (std::uniform_int_distribution<int>(0, 9)(random) < 7) {
                plan.applicationArguments = {"until-interrupt"};
                if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
                    plan.applicationArguments.push_back("with-descendant");
                }
            } else {
                plan.applicationArguments = exitAfter(uniform(random, kChildWindow));
            }
            plan.first.delay = uniform(random, kChildWindow);
            nestedWindow = kNestedInGracePeriod;
            break;
        case StormTarget::Ending:
            plan.applicationArguments = exitAfter(Microseconds(0));
            plan.first.delay = uniform(random, timings.untilExited);
            break;
    }

    if (std::uniform_int_distribution<int>(0, 99)(random) < kSecondSignalPercent) {
        size_t offset = std::uniform_int_distribution<size_t>(1, kSignalCount - 1)(random);
        plan.second = PlannedSignal{kSignals[(firstSignal + offset) % kSignalCount],
                                    uniform(random, nestedWindow)};
    }
    return plan;
}

std::string RunPlan::describe() const {
    std::ostringstream text;
    text << "run " << index << ": aimed at " << targetName(target) << ", SIG"
         << sigabbrev_np(first.number) << " after " << first.delay.count() << " us";
    if (second) {
        text << ", SIG" << sigabbrev_np(second->number) << " " << second->delay.count()
             << " us later";
    }
    text << "; application:";
    for (const std::string& argument : applicationArguments) {
        text << " " << argument;
    }
    return text.str();
}
