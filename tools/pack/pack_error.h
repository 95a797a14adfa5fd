#pragma once

#include <stdexcept>
#include <string>

namespace pack {

/// Bad input or a failed step: main prints the message after "onefile-pack: "
/// and exits with status 2.
class PackError : public std::runtime_error {
  public:
    explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

/// Prints "onefile-pack: warning: <text>" on its own line of standard error.
void warn(const std::string& text);

/// The message of an errno value, for "cannot do X: <reason>" lines.
std::string errnoText(int errorNumber);

}  // namespace pack
