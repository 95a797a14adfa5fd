#pragma once

// The persistent run directory of a package built with --cache. The first
// run unpacks into a fresh sibling of it (name.partial-<random>), writes the
// completion marker and publishes the sibling under its name with one
// atomic rename, so that no run ever sees a partial directory there. Later
// runs find it published and use it at once: no walk, no removal. A run
// holds a shared lock on it, so that the housekeeping of later runs never
// removes a version that a run uses.
//
// The directory is used only where nobody else can change it: every
// directory above it belongs to the user or to root and no one else may
// write to it (or it is sticky), and it and its marker belong to the user.

enum class CachedRunDirectory {
    /// Published by an earlier run: runDirectory and runDirectoryHandle name
    /// it, locked shared, and nothing is to be unpacked.
    Ready,
    /// A fresh sibling is made, locked and named in runDirectory and
    /// runDirectoryHandle, for this run to unpack into and then publish.
    Unpack,
    /// A warning said why the place cannot be used; the run goes on as a run
    /// of its own in the temporary directory.
    Unusable,
};

/// Expands spec (which names the persistent run directory) and finds or
/// prepares it. The handled signals must be held back meanwhile.
CachedRunDirectory openCachedRunDirectory(const char* spec);

/// After the walk into the sibling: publishes it, or where another run
/// published first, uses that one and removes the sibling. runDirectory and
/// execTarget then name the published directory, and runDirectoryInUse is
/// cleared: no run removes a published directory. Where the other run's
/// directory does not pass the checks, this run goes on in its sibling and
/// removes it at its end. The handled signals must be held back meanwhile.
void publishCachedRunDirectory();

/// Once the application runs: removes the other versions of the package
/// (names that differ only in the digest) and partial siblings that no run
/// holds, within a small budget.
void sweepCachedVersions();
