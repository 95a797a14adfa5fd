#pragma once

/// Ends the process at once, without clean-up, when a path, value or command
/// line does not fit its bounded buffer or an own path cannot be read. Writes
/// "Error, <what> does not fit its buffer." (or the given line) to standard
/// error and exits with status 2, so no truncated value is ever used.
[[noreturn]] void fatalStop(const char* what);

/// Same ending with a complete one-line message of the caller's.
[[noreturn]] void fatalStopWithMessage(const char* message);
