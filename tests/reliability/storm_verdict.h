#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run_phase.h"

/// A signal sent to the launcher, with the phases observed just before it was
/// sent and just after the launcher took it: it landed somewhere between them.
struct FiredSignal {
    int number = 0;
    RunPhase before = RunPhase::Preparing;
    RunPhase after = RunPhase::Preparing;
};

struct RunObservation {
    int waitStatus = 0;
    std::string output;  // the application's lines
    std::string errors;
    std::vector<std::string> leftovers;  // names left in the run's TMPDIR
    std::vector<FiredSignal> signals;    // in the order they were sent
};

struct RunVerdict {
    /// Per signal, the phase it landed in as the outcome explains it; empty
    /// when no phase within the observed bounds explains the outcome.
    std::vector<RunPhase> phasesHit;
    bool wrongStatus = false;
    bool leftover = false;
    std::string explanation;  // what was wrong, for the report
};

/// Checks a run against what each phase promises for a signal:
///   preparing      the signal's default action ends the launcher; nothing on disk
///   armed          nothing happens; the run goes on
///   unpacking      the run directory goes; the walk or the exec then fails with status 2
///   child running  the application gets SIGINT and ends by it (130), unless it
///                  was ending on its own anyway (its own status); a child not
///                  yet past its exec runs the clean-up itself, and its exec fails (2)
///   ending, ended  nothing changes: the application's own status
/// No run of the storm may leave anything in its TMPDIR.
RunVerdict judgeRun(const RunObservation& observation);
