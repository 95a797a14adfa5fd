#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Microseconds = std::chrono::microseconds;

/// The exit status of the storm application when it ends on its own.
constexpr int kApplicationStatus = 5;

/// Where a run aims its first signal; where it lands is observed.
enum class StormTarget {
    Startup,       // measured from the launcher's start: around the handler's set-up
    Unpacking,     // measured from the launcher's start, within the time the unpacking takes
    ChildRunning,  // measured from the application's "started" line
    Ending,        // measured from the application's "exiting" line
};

const char* targetName(StormTarget target);

/// How long, unhindered, the launcher takes from its start until its signal
/// handler is in place and until the application speaks, and from the
/// application's last line until the launcher has exited.
struct StormTimings {
    Microseconds untilArmed{0};
    Microseconds untilStarted{0};
    Microseconds untilExited{0};
};

struct PlannedSignal {
    int number = 0;
    Microseconds delay{0};  // after the target's moment, or after the first signal
};

/// Everything a run does, drawn from the seed and the run's index alone, so
/// that one run can be repeated on its own.
struct RunPlan {
    int index = 0;
    StormTarget target = StormTarget::Startup;
    std::vector<std::string> applicationArguments;
    PlannedSignal first;
    std::optional<PlannedSignal> second;  // a different signal: nested in the first's handler

    static RunPlan draw(std::uint64_t seed, int index, const StormTimings& timings);
    std::string describe() const;
};
