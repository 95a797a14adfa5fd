#pragma once

// A model of how a Windows program splits its command line into arguments,
// written from the documented rules, so that the command line the launcher
// builds can be checked on any system.

#include <string>
#include <string_view>
#include <vector>

/// The two standard splitters. They agree on every element after the first,
/// except on a doubled double quote inside quotes, which the launcher never
/// writes.
enum class WindowsSplitRules {
    /// The C runtime's argv, which the child role passes on to the packaged
    /// application. Element 0 ends at a space or tab outside quotes; each double
    /// quote in it toggles quoting and backslashes in it are literal. Inside
    /// quotes, "" gives one literal double quote and the quoting goes on.
    runtimeLibrary,
    /// CommandLineToArgvW, with which the parent role splits its own line.
    /// Element 0 is everything up to the next double quote after a leading
    /// one, or otherwise everything up to the first space or tab. Inside
    /// quotes, "" gives one literal double quote and ends the quoting.
    shell,
};

/// The arguments of line under the given rules. An empty line gives no
/// elements (both real splitters put the executable's own path there).
std::vector<std::u16string> splitWindowsCommandLine(
    std::u16string_view line, WindowsSplitRules rules = WindowsSplitRules::runtimeLibrary);
