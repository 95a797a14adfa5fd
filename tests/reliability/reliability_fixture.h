#pragma once

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "payload.h"

/// The end-to-end fixture with launchers that carry the storm application
/// and a payload, and runs inside the sandbox's namespaces.
class ReliabilityTest : public LauncherTest {
  protected:
    /// A launcher packed from the storm application and a payload of the
    /// given shape; the tree it was packed from stays in payloadSource().
    const fs::path& payloadLauncher(const PayloadShape& shape);
    fs::path payloadSource() const { return scratch() / "payload"; }

    /// options, run by the sandbox with the given mounts and reports.
    LaunchOptions inSandbox(const LaunchOptions& options,
                            const std::vector<std::string>& sandboxArguments) const;

  private:
    fs::path payloadLauncher_;
};

/// The sandbox could not make its namespaces or mounts here: what it said.
bool sandboxUnavailable(const Outcome& outcome);

/// text with every character that a regular expression gives a meaning escaped.
std::string regexEscaped(const std::string& text);

/// A run directory's name: "onefile_", a process id, six digits, eleven random characters.
inline const std::string kRunDirectoryPattern = "onefile_[0-9]+_[0-9]{6}_[-_A-Za-z0-9]{11}";
