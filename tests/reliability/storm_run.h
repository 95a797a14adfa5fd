#pragma once

#include <filesystem>

#include "run_phase.h"
#include "storm_plan.h"
#include "storm_verdict.h"

/// A TMPDIR that runs use one after another, and its observer.
struct StormWorkspace {
    explicit StormWorkspace(const std::filesystem::path& directory);

    std::filesystem::path temporaryDirectory;
    RunPhaseObserver observer;
};

/// Starts launcher with the plan's application arguments in the workspace
/// (empty), sends the plan's signals at its moments, and records what came of
/// it. Empties the workspace again afterwards.
RunObservation performRun(const RunPlan& plan, const std::filesystem::path& launcher,
                          StormWorkspace& workspace);

/// The fastest of a few runs without signals; throws when such a run does
/// not end as the application does on its own.
StormTimings measureTimings(const std::filesystem::path& launcher, StormWorkspace& workspace);
