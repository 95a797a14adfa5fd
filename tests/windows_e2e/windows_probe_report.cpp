/*
 * Turns the text that a probe prints into a ProbeReport. Each line is a key, a space and a value;
 * parse() fills the field for the key, and reportUntilReady() feeds it the lines of a process that
 * is still running.
 */
#include "windows_probe_report.h"

#include <sstream>
#include <stdexcept>

namespace {

// Four hex digits make one UTF-16 unit, so 00610062 gives "ab"; an empty string gives an empty
// argument, and fewer than four digits left at the end are dropped.
std::wstring fromHexUnits(const std::string& hex) {
    std::wstring text;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
        text += static_cast<wchar_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
    }
    return text;
}

}  // namespace

ProbeReport ProbeReport::parse(const std::string& output) {
    ProbeReport report;
    std::istringstream lines(output);
    bool seen = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        // A line without a space is all key, with an empty value.
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        // Unknown keys are skipped. A repeated key replaces the earlier value, except that each
        // arg line adds an argument, in the order printed.
        if (key == "pid") {
            report.processId = static_cast<DWORD>(std::stoul(value));
            seen = true;
        } else if (key == "dll") {
            report.dllPath = wideFromUtf8(value);
        } else if (key == "arg") {
            report.arguments.push_back(fromHexUnits(value));
        } else if (key == "var") {
            const std::wstring entry = wideFromUtf8(value);
            // Splits at the first equals sign, so a value may hold more of them.
            const size_t equals = entry.find(L'=');
            report.variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        } else if (key == "companion") {
            report.companion = value;
        } else if (key == "data") {
            report.data = value;
        } else if (key == "console") {
            report.console = value;
        } else if (key == "read") {
            report.read = value;
        } else if (key == "show") {
            report.showWindow = value;
        } else if (key == "descendant") {
            report.descendantId = static_cast<DWORD>(std::stoul(value));
        } else if (key == "cwd") {
            report.workingDirectory = wideFromUtf8(value);
        }
    }
    // The pid line is what marks a report as present.
    if (!seen) {
        throw std::runtime_error("the probe did not report; output: " + output);
    }
    return report;
}

// An empty optional means the variable was not reported, unlike one reported with an empty value.
std::optional<std::wstring> ProbeReport::variable(const std::wstring& name) const {
    const auto found = variables.find(name);
    if (found == variables.end()) {
        return std::nullopt;
    }
    return found->second;
}

ProbeReport reportUntilReady(WindowsLauncherRun& run) {
    std::string report;
    // readLine() throws if the output closes or stalls before "ready", which ends this loop too.
    for (std::string line; (line = run.readLine()) != "ready";) {
        report += line + "\n";
    }
    return ProbeReport::parse(report);
}
