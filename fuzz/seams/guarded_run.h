#pragma once

// Launcher code ends the process where it finds bad input. Under the fuzzer
// its fatal reporters are replaced (link seam, this folder) by ones that note
// the line the launcher would have written and jump back here, so that one
// process can try millions of inputs. Anything else that goes wrong is a
// finding: the process aborts and the fuzzer keeps the input.

#include <string>

struct GuardedOutcome {
    bool endedWithError;  // launcher code ended the run with a clear error
    std::string message;  // that error's line, without its line end
};

/// Runs body(context). Between its call and its return the frames below it
/// must hold only trivially destructible objects, since a fatal end leaves
/// them by longjmp. While it runs, the file and environment calls of launcher
/// code go to the in-memory system of system_seam.h when that is active.
GuardedOutcome runGuarded(void (*body)(void* context), void* context);

template <typename Body>
GuardedOutcome runGuarded(Body& body) {
    return runGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

/// True between runGuarded's call of its body and that body's end.
bool insideGuardedRun();

/// Called by the seams in place of writing line and exiting with status:
/// jumps back to runGuarded. An ending that is not a clear error line (one
/// that starts with "Error, ") with status 2 is a finding and aborts.
[[noreturn]] void endGuardedRun(const char* line, int status);

/// A line that launcher code writes on its own (with puts) before it exits:
/// kept until the exit ends the run with it.
void notePendingLine(const char* line);
const char* pendingLine();

/// Aborts with what when condition is false: an oracle of a target failed.
void fuzzCheck(bool condition, const char* what);
