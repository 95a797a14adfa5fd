#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utf8_conversion.h"
#include "windows_launcher_run.h"

/// What a probe printed (see probe/probe_core.h).
struct ProbeReport {
    DWORD processId = 0;
    std::wstring dllPath;
    std::vector<std::wstring> arguments;
    std::map<std::wstring, std::wstring> variables;  // the TALVEX_* variables that were set
    std::string companion;
    std::string data;
    std::string console;  // "shared", "own" or "none"
    std::string read;     // what PROBE_READ_FILE gave
    std::wstring workingDirectory;
    std::string showWindow;  // the decimal state, or "none"
    DWORD descendantId = 0;  // the process PROBE_DESCENDANT started; 0 for none

    /// Throws when the output holds no report.
    static ProbeReport parse(const std::string& output);
    std::optional<std::wstring> variable(const std::wstring& name) const;
};

/// What the probe that run starts printed before its "ready" line.
ProbeReport reportUntilReady(WindowsLauncherRun& run);
