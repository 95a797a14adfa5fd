#pragma once

// Starting the programs under test and timing them from spawn to reap.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

/// How the benchmark starts a program. posix_spawn (a vfork-style clone in
/// the C library) is what it times with; fork and exec from the benchmark's
/// own process is there to show what the choice costs.
enum class StartWith { PosixSpawn, ForkAndExec };

struct Command {
    Command(std::vector<std::string> programAndArguments)  // NOLINT: implicit on purpose
        : arguments(std::move(programAndArguments)) {}

    std::vector<std::string> arguments;
    /// Added to (or replacing in) the benchmark's own environment.
    std::vector<std::pair<std::string, std::string>> environment;
    /// Standard output goes here; /dev/null when empty.
    std::filesystem::path output;
    StartWith startWith = StartWith::PosixSpawn;
};

struct Outcome {
    int exitStatus = -1;  // 128 + signal number when a signal ended it
    uint64_t nanoseconds = 0;
};

/// Runs the command and waits for it.
Outcome run(const Command& command);

/// Runs first | second and waits for both; the status is the first non-zero one.
Outcome runPipeline(const Command& first, const Command& second);

/// Starts the command with its standard output on a pipe, waits until it
/// writes readyText there, then sends it the signal: the time is from the
/// kill to the reaping.
Outcome runInterrupted(const Command& command, const std::string& readyText, int signalNumber);

/// Runs the command, ending the benchmark with its name when it fails.
void runChecked(const Command& command, const std::string& what);

/// The program's path when the PATH holds it, else empty.
std::filesystem::path findProgram(const std::string& name);

/// Reads the file once, so that the timed run finds it in the page cache.
void readIntoPageCache(const std::filesystem::path& path);

/// Writes the file out and drops it from the page cache: the next reader
/// builds its pages anew, as after a reboot.
void dropFromPageCache(const std::filesystem::path& path);

}  // namespace bench
