#pragma once

#include <signal.h>

// The signals that the launcher handles, and how:
// - SIGINT, SIGQUIT, SIGTERM, SIGHUP and SIGALRM end the run: one that
//   another process sent is forwarded to the application as SIGINT and gives
//   it the grace period (cleanup.h); one that the kernel sent (a terminal's
//   Ctrl-C, Ctrl-\ or hang-up) reached the application's process group by
//   itself, so a running application decides alone what it means.
// - SIGUSR1 and SIGUSR2 are passed on to the entry as themselves.
// A signal that the launcher inherited as ignored stays ignored, for the
// launcher and for the application, as it would be without the launcher.

/// Installs the handlers, and makes SIGCHLD's action the default for the
/// launcher, so that it always learns how the application ended.
void installSignalHandlers();

/// Holds the handled signals back; the mask before is left in previous.
void holdHandledSignals(sigset_t& previous);

/// In the child before exec: the handled signals back to their default
/// action (the ignored ones stay ignored), SIGCHLD as the launcher found it.
void prepareSignalsForApplication();
