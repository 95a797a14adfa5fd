#pragma once

// What the package says about the application's command line (the packer's
// --argv0, --arg and --env): the argument vector that the entry is started
// with and the variables that it finds set. "{RUN_DIRECTORY}" in an argument
// or a value becomes the run directory, which is new on every run.

#include "attached/package_settings.h"

/// The argument vector for the entry: argv[0] as the package asks (the
/// launcher's own path or entryPath), the package's fixed arguments, then
/// the user's arguments userArgv[1..]. Ends the run with one line when the
/// settings are damaged or the expanded arguments do not fit. The vector
/// lives until the process ends.
char** applicationArguments(const LinuxPackageSettings& settings, char** userArgv,
                            const char* launcherPath, const char* entryPath,
                            const char* runDirectory);

/// Sets the package's variables, and TALVEX_ONEFILE_RUN_DIRECTORY, for the
/// application.
void exportPackageEnvironment(const LinuxPackageSettings& settings, const char* runDirectory);
