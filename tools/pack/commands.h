#pragma once

#include <string>
#include <vector>

namespace pack {

/// Runs the subcommand that the arguments (after the program name) ask for
/// and returns the exit status. Throws PackError for bad input.
int runCommand(const std::vector<std::string>& arguments);

}  // namespace pack
