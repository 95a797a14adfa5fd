#pragma once

/// Removes what launchers that were killed outright (SIGKILL, the OOM killer)
/// left in the directory that holds the run directory: directories named as
/// the built-in spec names them, owned by the launcher's user and closed to
/// others, whose launcher is gone (the process that the name gives is not
/// alive) and whose lock is free (every run holds its own, so a live run's
/// directory is never touched). The removal is the run directory's own: no
/// link is followed, no other mount entered. Bounded in count and time, and
/// called once the application runs, so it never delays its start. Runs only
/// when the launcher's own run directory has the built-in name.
void sweepStaleRunDirectories();

/// The sweep behind it, for any names: removes, within the same bounds, the
/// directories below parent (other than the run directory) whose names
/// isCandidate accepts, owned by the launcher's user and closed to others,
/// whose lock is free. beforeRemoval, where given, gets each such directory
/// (its descriptor, locked) before the removal starts.
void sweepDirectories(int parent, bool (*isCandidate)(const char* name),
                      void (*beforeRemoval)(int directory, const char* name) = nullptr);
