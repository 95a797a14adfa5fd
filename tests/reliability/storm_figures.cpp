/*
 * Sums up the storm one verdict at a time and prints the totals. It takes no lock of its own, so
 * workers that share one StormFigures must call add one after another, as runStorm does under its
 * mutex.
 */
#include "storm_figures.h"

namespace {

void printPhases(std::FILE* out, const char* title, const std::map<RunPhase, int>& counts) {
    std::fprintf(out, "%s:", title);
    const char* separator = " ";
    for (const auto& [phase, count] : counts) {
        std::fprintf(out, "%s%s %d", separator, phaseName(phase), count);
        separator = ", ";
    }
    std::fprintf(out, "\n");
}

}  // namespace

void StormFigures::add(const RunPlan& plan, const RunVerdict& verdict) {
    ++runs;
    // Counts the pair as planned, even when the run never reached the moment to send it.
    nestedPairs += plan.second ? 1 : 0;
    leftovers += verdict.leftover ? 1 : 0;
    wrongStatuses += verdict.wrongStatus ? 1 : 0;
    // Empty when no phase explained the outcome or no signal was sent, so the phase counts can add
    // up to less than runs.
    if (!verdict.phasesHit.empty()) {
        ++firstSignalPhases[verdict.phasesHit[0]];
    }
    if (verdict.phasesHit.size() > 1) {
        ++secondSignalPhases[verdict.phasesHit[1]];
    }
}

void StormFigures::print(std::FILE* out) const {
    std::fprintf(out, "runs: %d (nested pairs of signals: %d)\n", runs, nestedPairs);
    printPhases(out, "first signal landed in", firstSignalPhases);
    printPhases(out, "second signal landed in", secondSignalPhases);
    std::fprintf(out, "runs with leftovers: %d\n", leftovers);
    std::fprintf(out, "wrong statuses: %d\n", wrongStatuses);
    if (harnessFailures > 0) {
        std::fprintf(out, "runs the harness could not complete: %d\n", harnessFailures);
    }
}
