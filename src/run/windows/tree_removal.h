#pragma once

// The removal of the run directory's tree, one handle per level: each entry
// is opened relative to the directory handle above it, as itself, so that a
// junction or symbolic link below the run directory (or one that takes its
// place) is removed as the link it is and never followed, and no path gets
// too long for the system however deep the tree goes.

#include "platform/wide_char.h"

/// Removes the file or directory at path (extended-length form) and, for a
/// directory, everything below it. Goes on past an entry that cannot be
/// removed; true when everything went. Callers hold the removal lock: the
/// walk keeps its handles in process-wide storage.
bool removeTree(const WideChar* path);
