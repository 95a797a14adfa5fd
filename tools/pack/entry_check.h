#pragma once

// What the Linux launcher can start: it execs the entry, so the kernel must
// take it as a program of the launcher's architecture or as a script whose
// "#!" line names an interpreter. Anything else would be packed only to fail
// on every run.

#include <span>
#include <string>

#include "architecture.h"
#include "source_tree.h"

namespace pack {

/// Why the kernel would not start a file that begins with these bytes (at
/// most the first 256) on the architecture; empty when it would.
std::string unstartableBecause(std::span<const unsigned char> start, bool wholeFile,
                               Architecture architecture);

/// Throws PackError unless the entry is a program of the architecture or a
/// script with a usable "#!" line.
void checkLinuxEntry(const SourceEntry& entry, Architecture architecture);

}  // namespace pack
