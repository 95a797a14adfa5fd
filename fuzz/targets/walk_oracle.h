#pragma once

// What a walk's ending must agree with in the reference reading of the same
// data (entry_reference.h); shared by both walk targets.

#include <string>

#include "seams/guarded_run.h"
#include "targets/entry_reference.h"

struct WalkErrorLines {
    const char* pastEnd;      // the source holds no more bytes
    const char* nameTooLong;  // a name without terminator in 1024 characters
};

/// Checks an ending with an error: a structural fault only where the
/// reference meets the same one first; an open failure only for the target
/// path of a name the reference read; a path overflow only for a name that
/// long. A walk that completed must have met no fault. Unknown reference
/// faults (the oracle's own limit) are not held against the walk.
/// failedOpenPath is the path of an open failure, in full.
void checkWalkEnding(const GuardedOutcome& outcome, const EntryReference& reference,
                     const std::u16string& runDirectory, char16_t separator,
                     const WalkErrorLines& lines, const std::u16string& failedOpenPath);

/// The path in "Error, failed to open '<path>' for writing.", or "" for
/// any other line.
std::string pathOfOpenFailure(const std::string& line);

/// Bytes or 16-bit units as compared in the oracle: a byte maps to the unit
/// of the same value.
std::u16string unitsOf(const std::string& bytes);
