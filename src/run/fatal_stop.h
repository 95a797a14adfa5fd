#pragma once

/// Ends the process at once when a path, value or command line does not fit
/// its bounded buffer or an own path cannot be read. Writes "Error, <what>
/// does not fit its buffer." (or the given line) to standard error and exits
/// with status 2, so no truncated value is ever used.
[[noreturn]] void fatalStop(const char* what);

/// Same ending with a complete one-line message of the caller's.
[[noreturn]] void fatalStopWithMessage(const char* message);

/// The one way every fatal error of a launcher ends the process: first the
/// clean-up that the run sequence registered, once the run directory exists
/// (so that a failure leaves nothing behind), then exit with status.
[[noreturn]] void exitAfterFailure(int status);

/// What exitAfterFailure runs first; null for nothing.
void setFailureCleanup(void (*cleanup)());
