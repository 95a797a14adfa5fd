/*
 * Tallies a storm: each run enters through either add or addHarnessFailure, and clean decides from
 * the totals whether the storm passed.
 */
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "run_phase.h"
#include "storm_plan.h"
#include "storm_verdict.h"

/// The storm's counts, printed at its end.
struct StormFigures {
    int runs = 0;
    int nestedPairs = 0;
    int leftovers = 0;
    int wrongStatuses = 0;
    int harnessFailures = 0;
    std::map<RunPhase, int> firstSignalPhases;
    std::map<RunPhase, int> secondSignalPhases;

    void add(const RunPlan& plan, const RunVerdict& verdict);
    // Such a run has no verdict, so it counts in no phase.
    void addHarnessFailure() { ++runs, ++harnessFailures; }
    bool clean() const { return leftovers == 0 && wrongStatuses == 0 && harnessFailures == 0; }
    void print(std::FILE* out) const;
};
