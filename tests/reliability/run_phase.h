#pragma once

#include <sys/types.h>

#include <filesystem>

/// The phases of a launcher's run in their order, as seen from outside.
enum class RunPhase {
    Preparing,     // no signal handler yet: a signal has its default effect
    Armed,         // handler installed, no run directory made yet
    Unpacking,     // the run directory has been made; no child yet
    ChildRunning,  // the child exists and has not been reaped
    Ending,        // the child has been reaped; the final clean-up runs
    Ended,         // the launcher has exited
};

const char* phaseName(RunPhase phase);

/// Watches the runs of launchers that one after another use the same
/// TMPDIR, from outside: their caught signals, their children, whether they
/// have reaped one (the faults of reaped children show in a process's
/// statistics), and whether a run directory has been made (inotify sees it
/// even when a clean-up has removed it since). Every indicator only moves
/// forward, so an observation lies between the phases at its start and end.
class RunPhaseObserver {
  public:
    explicit RunPhaseObserver(const std::filesystem::path& temporaryDirectory);
    ~RunPhaseObserver();
    RunPhaseObserver(const RunPhaseObserver&) = delete;
    RunPhaseObserver& operator=(const RunPhaseObserver&) = delete;

    /// Forgets what earlier runs did in the TMPDIR; call before each launch.
    void startRun();

    /// The phase that launcher, a child of the calling process, has reached.
    /// It is armed once it catches every storm signal, or, with a
    /// signalNumber, once it catches that one: the handlers are set one
    /// after the other, and a signal whose own handler is set is caught
    /// while the others are still at their defaults.
    RunPhase observe(pid_t launcher, int signalNumber = 0);

  private:
    bool runDirectoryMade();

    int inotify_ = -1;
    bool runDirectoryMade_ = false;
};

/// Returns once launcher has taken the signal signalNumber (it is pending no
/// longer) or has ended; throws when that takes longer than 30 s. Until then
/// the signal has not landed: the launcher may still be finishing a system
/// call, or holding the signal back.
void waitUntilSignalTaken(pid_t launcher, int signalNumber);
