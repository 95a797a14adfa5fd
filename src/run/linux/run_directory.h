#pragma once

#include "run/linux/run_state.h"

/// Names the run directory by expanding spec, makes it, exclusively, with
/// mode 0700, and fills runDirectory and runDirectoryHandle. A name that is
/// taken already (by an earlier run, or planted by someone else) is never
/// used: the run identity is drawn afresh and the name expanded again, a few
/// times, before the run ends with one line and status 2. Missing
/// directories above it are made too, as the user's. The handled signals
/// must be held back meanwhile; the caller sets runDirectoryInUse after.
void makeRunDirectory(const char* spec);

/// Expands spec into runDirectory; one line and status 2 where it cannot.
void expandRunDirectorySpec(const char* spec);

/// Splits runDirectory into the directory that holds it, opened (made first
/// where it is missing, as the user's, mode 0700), and its name in
/// runDirectoryHandle.name. -1 with errno when that directory cannot be opened.
int openRunDirectoryParent();

/// Opens name below parent as the run directory, without following a link,
/// and locks it with lockOperation (flock): true when it is a directory of
/// the launcher's user, which then fills runDirectoryHandle; otherwise
/// false with errno EWOULDBLOCK where another run holds the lock (with
/// LOCK_NB) and EEXIST for anything else. The caller holds the handled
/// signals back.
bool adoptRunDirectory(int parent, const char* name, int lockOperation);

/// Removes everything below the run directory and then the run directory
/// itself, through runDirectoryHandle, while runDirectoryInUse is set: no link is followed, no
/// other mount is entered (what lies on one stays), no path is resolved again, and no recursion or
/// unbounded number of descriptors is needed whatever the depth of the tree. Directories of the
/// launcher's user that cannot be read, searched or written are given owner permissions to get in.
/// When something stays, one warning line names the run directory. Async-signal-safe: it runs
/// inside the signal handler, and a call made while another one is under way (a signal during the
/// removal) returns at once.
void removeRunDirectory();

enum class RemovalOutcome { Removed, NameGone, SomethingStays };

/// What removeRunDirectory does, for any directory of the launcher's user
/// that is held as the run directory is; no warning, and the caller holds
/// the signals back.
RemovalOutcome removeDirectoryTree(const RunDirectoryHandle& directory);
