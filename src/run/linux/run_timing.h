#pragma once

// The launcher's own split of a run into unpack, start and remove, for
// benchmarks. Nothing is measured or written unless TALVEX_ONEFILE_TIMING
// names a file when the launcher starts; then one line is appended to it at
// the normal end of the run.

enum class RunMark { Unpacking, Unpacked, ChildEnded, Removed, Count };

/// Reads TALVEX_ONEFILE_TIMING and, when it is set and not empty, takes the
/// first time stamp. Called first thing in the run sequence.
void startRunTiming();

/// Takes the time stamp of a point of the run; does nothing when unset.
void markRunTiming(RunMark mark);

/// Appends "prepare_us=P unpack_us=U start_us=S remove_us=R" and a newline
/// to the named file, created with mode 0600 when missing, with plain system
/// calls; does nothing when unset or when the file cannot be opened.
void reportRunTiming();
