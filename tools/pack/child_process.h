#pragma once

#include <string>
#include <vector>

namespace pack {

/// Runs a program found on PATH with the given arguments (arguments[0] is its
/// name), sharing our standard streams, and waits for it. Returns its exit
/// status; throws PackError when it cannot be started or is killed by a
/// signal.
int runProgram(const std::vector<std::string>& arguments);

}  // namespace pack
