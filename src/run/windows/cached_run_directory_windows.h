#pragma once

// The persistent run directory of a package built with --cache. The first
// run unpacks into a fresh sibling of it (name.partial-<random>), writes
// the completion marker and publishes the sibling under its name with one
// rename that never replaces, so that no run ever sees a partial directory
// there. Later runs find it published and use it at once: no walk, no
// removal. Every run holds the directory it uses (run_directory_windows.h),
// so the housekeeping of later runs never removes a version that a run
// uses.
//
// The directory is used only where nobody else can change it: the
// directory that holds it and the directory itself belong to the user (or
// to the Administrators group or the system) and grant nobody else the
// right to change them.

#include "platform/wide_char.h"

enum class CachedRunDirectory {
    /// Published by an earlier run: runDirectory, runDirectoryExtended and
    /// runDirectoryLock name and hold it, and nothing is to be unpacked.
    Ready,
    /// A fresh sibling is made and held, named in runDirectory and
    /// runDirectoryExtended, for this run to unpack into and then publish.
    Unpack,
    /// A warning said why the place cannot be used; the run goes on as a
    /// run of its own in the temporary directory.
    Unusable,
};

/// Expands spec (which names the persistent run directory; packageDigest is
/// set) and finds or prepares it.
CachedRunDirectory openCachedRunDirectory(const WideChar* spec);

/// After the walk into the sibling: publishes it, or where another run
/// published first, uses that one and removes the sibling. runDirectory,
/// runDirectoryExtended and applicationPath then name the published
/// directory, and runDirectoryInUse is cleared: no run removes a published
/// directory. Where the other run's directory does not pass the checks,
/// this run goes on in its sibling and removes it at its end. Holds the
/// removal lock meanwhile, so that a console event's clean-up comes either
/// after it or before it: then nothing is published, even where the walk
/// went on and the removal left something behind.
void publishCachedRunDirectory();

/// Once the application runs: removes the other versions of the package
/// (names that differ only in the digest) and partial siblings that no run
/// holds, within the bounds of the sweep of stale run directories.
void sweepCachedVersions();
