#pragma once

// What launchers that were ended outright (TerminateProcess, taskkill /F, a
// crash) left in the directory that holds the run directory.

#include <stddef.h>

#include "platform/wide_char.h"

/// The process id in a run directory name of the built-in form
/// onefile_<pid>_<six digits>_<eleven characters of base64url>, the name
/// being length units without a terminator; 0 for any other name.
unsigned long launcherOfRunDirectoryName(const WideChar* name, size_t length);

/// Removes the run directories beside this run's whose names have the
/// built-in form, whose launcher is gone (no live process has the id that
/// the name gives) and whose hold is free (the removal must open the
/// directory for deletion, which a live run's hold refuses), with the run
/// directory's own removal: no reparse point followed. Plain directories
/// only; at most 16 removals and, between them, 100 ms. Called once the
/// child runs, so it never delays its start; does nothing when this run's
/// own directory does not have the built-in form (a spec of the package's
/// own, whose names are not known here). Reports nothing.
void sweepStaleRunDirectories();

/// Removes the directory at path (extended-length form), whose name is
/// length units, if it is one to sweep; true when it went. Called with the
/// removal lock held.
using SweepRemoval = bool (*)(const WideChar* name, size_t length, const WideChar* path);

/// The sweep behind it, for any names: offers the plain directories beside
/// own (a run directory's path in extended-length form, never itself
/// offered) to removeIfCandidate, within the same bounds.
void sweepDirectoriesBeside(const WideChar* own, SweepRemoval removeIfCandidate);
