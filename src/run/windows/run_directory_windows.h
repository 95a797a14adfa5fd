#pragma once

// The run directory of a Windows run: its name, and in the parent role its
// exclusive creation and the hold on it for the whole run.

#include "platform/wide_char.h"
#include "platform/win32_files.h"
#include "platform/win32_run_directory.h"

/// Expands spec into runDirectory and makes it a full path. A spec that does
/// not expand ends the run with its message; a full path that cannot be had
/// or does not fit is a fatal stop.
void nameRunDirectory(const WideChar* spec);

/// The parent role's run directory: named by spec, made with CreateDirectoryW
/// alone, and held (runDirectoryLock). A name that is taken already (by an
/// earlier run, or by a directory or link that someone else put there) is
/// never used: the run identity is drawn afresh and the name expanded again,
/// up to 8 names in all, before the run ends with one line and status 2; so
/// does a name that the identity does not change, at once. Missing
/// directories above it are made. What lies at the name once it is made must
/// be a plain directory, not a reparse point put in its place. Sets
/// runDirectoryExtended.
void makeRunDirectory(const WideChar* spec);

/// Makes the missing directories above the last component of path (a full
/// path in extended-length form), each as far as it goes; whatever fails
/// shows when something is made below them. The path is changed meanwhile
/// and given back as it was.
void makeMissingParents(WideChar* path);

/// Holds what lies at path (extended-length form) itself: true, with the
/// hold in lock, when it is a plain directory. False when it cannot be
/// opened, with the system's code, or when it is something else (a file, a
/// reparse point), with kErrorAlreadyExists; then nothing is held.
bool holdPlainDirectory(const WideChar* path, win32::DirectoryLock* lock, win32::ErrorCode* code);

/// Lets go of the hold on the run directory, which its removal needs gone.
/// Safe on any thread and more than once.
void releaseRunDirectoryLock();
