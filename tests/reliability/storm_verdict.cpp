#include "storm_verdict.h"

#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "storm_plan.h"

namespace {

constexpr int kInterruptedStatus = 128 + SIGINT;

/// What the application printed: whether it started and whether it reached
/// its own end, and whether its run directory was still in place each time.
struct ApplicationStory {
    bool started = false;
    bool startedIntact = false;
    bool exiting = false;
    bool exitingIntact = false;

    explicit ApplicationStory(const std::string& output) {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("started ")) {
                started = true;
                startedIntact = line.find(" intact ") != std::string::npos;
            } else if (line.starts_with("exiting ")) {
                exiting = true;
                exitingIntact = line == "exiting intact";
            }
        }
    }
};

class Judge {
  public:
    explicit Judge(const RunObservation& observation)
        : observation_(observation), story_(observation.output) {}

    bool explainFrom(size_t index, std::vector<RunPhase>& phases) const {
        if (index == observation_.signals.size()) {
            return endedOnItsOwn();
        }
        const FiredSignal& fired = observation_.signals[index];
        RunPhase last = std::max(fired.before, fired.after);
        for (auto phase = static_cast<int>(fired.before); phase <= static_cast<int>(last);
             ++phase) {
            phases.resize(index);
            phases.push_back(static_cast<RunPhase>(phase));
            if (explains(static_cast<RunPhase>(phase), index, phases)) {
                return true;
            }
        }
        return false;
    }

  private:
    bool explains(RunPhase phase, size_t index, std::vector<RunPhase>& phases) const {
        switch (phase) {
            case RunPhase::Preparing:
                return killedByOneFrom(index);
            case RunPhase::Unpacking:
                return walkFailedAfterRemoval() || execFailedAfterRemoval();
            case RunPhase::ChildRunning:
                // A child not yet past its exec still runs the launcher's
                // handler: the forwarded SIGINT removes the run directory
                // there, and the exec fails.
                return interrupted() || endedOnItsOwn() || execFailedAfterRemoval();
            case RunPhase::Armed:
            case RunPhase::Ending:
            case RunPhase::Ended:
                return explainFrom(index + 1, phases);  // no effect: the next signal decides
        }
        return false;
    }

    int exitCode() const {
        return WIFEXITED(observation_.waitStatus) ? WEXITSTATUS(observation_.waitStatus) : -1;
    }

    /// Ended by the default action of the signal at index or of a later one
    /// sent before the handler was set up: signals that wait together, for
    /// instance while the exec is under way, arrive lowest number first.
    bool killedByOneFrom(size_t index) const {
        if (!WIFSIGNALED(observation_.waitStatus) || !observation_.output.empty() ||
            !observation_.errors.empty()) {
            return false;
        }
        for (size_t later = index; later < observation_.signals.size(); ++later) {
            const FiredSignal& fired = observation_.signals[later];
            if (fired.before == RunPhase::Preparing &&
                WTERMSIG(observation_.waitStatus) == fired.number) {
                return true;
            }
        }
        return false;
    }

    bool endedOnItsOwn() const {
        return exitCode() == kApplicationStatus && story_.started && story_.startedIntact &&
               story_.exiting && story_.exitingIntact && observation_.errors.empty();
    }

    bool interrupted() const {
        return exitCode() == kInterruptedStatus && (!story_.started || story_.startedIntact) &&
               !story_.exiting && observation_.errors.empty();
    }

    /// The clean-up took the run directory away under the walk: the next
    /// entry cannot be opened.
    bool walkFailedAfterRemoval() const {
        static const std::regex message(
            "Error, failed to open '.*/onefile_[0-9]+_[0-9]{6}_"
            "[-_A-Za-z0-9]{11}/[^\n]*' for writing: No such file or directory\n");
        return failedWith2() && std::regex_match(observation_.errors, message);
    }

    /// The run directory went after the walk, before the child's exec.
    bool execFailedAfterRemoval() const {
        static const std::regex message(
            "Error, couldn't launch child \\(exec\\) '.*/onefile_[0-9]+_[0-9]{6}_"
            "[-_A-Za-z0-9]{11}/[^\n]*': No such file or directory\n");
        return failedWith2() && std::regex_match(observation_.errors, message);
    }

    bool failedWith2() const {
        return exitCode() == 2 && !story_.started && observation_.output.empty();
    }

    const RunObservation& observation_;
    ApplicationStory story_;
};

}  // namespace

RunVerdict judgeRun(const RunObservation& observation) {
    RunVerdict verdict;
    verdict.leftover = !observation.leftovers.empty();
    std::vector<RunPhase> phases;
    verdict.wrongStatus = !Judge(observation).explainFrom(0, phases);
    if (!verdict.wrongStatus) {
        // Signals after the one that decided the run changed nothing more;
        // they count where they were seen to land.
        for (size_t index = phases.size(); index < observation.signals.size(); ++index) {
            phases.push_back(observation.signals[index].before);
        }
        verdict.phasesHit = phases;
    }

    std::ostringstream text;
    if (verdict.wrongStatus) {
        text << "  no phase explains the outcome; signals:";
        for (const FiredSignal& fired : observation.signals) {
            text << " SIG" << sigabbrev_np(fired.number) << " between " << phaseName(fired.before)
                 << " and " << phaseName(fired.after) << ";";
        }
        text << "\n  wait status " << observation.waitStatus << " (exit "
             << (WIFEXITED(observation.waitStatus) ? WEXITSTATUS(observation.waitStatus) : -1)
             << ", signal "
             << (WIFSIGNALED(observation.waitStatus) ? WTERMSIG(observation.waitStatus) : 0)
             << ")\n  output: " << observation.output << "\n  errors: " << observation.errors
             << "\n";
    }
    for (const std::string& name : observation.leftovers) {
        text << "  left behind: " << name << "\n";
    }
    verdict.explanation = text.str();
    return verdict;
}
