#pragma once

// Run identity values of the Windows build and its environment access.

#include <stddef.h>
#include <stdint.h>

#include "naming/identity.h"
#include "platform/wide_char.h"

/// The most a Windows environment value can hold, terminator included.
inline constexpr size_t kEnvironmentValueCapacity = 32768;

/// The value of the variable with the ASCII name, or null when it is unset or
/// empty: an empty variable counts as absent. The text is a copy that lives to
/// the end of the process.
const WideChar* getEnvironmentText(const char* name);

/// Sets the variable with the ASCII name; a value that cannot be stored is
/// only computed anew by a later expansion, so the result is not examined.
void setEnvironmentText(const char* name, const WideChar* text);

// Value sources of "PID", "TIME", "TIME_US" and "RANDOM" in the Windows build.
bool appendProcessId(SpecCursor<WideChar>& out);
bool appendStartTime(SpecCursor<WideChar>& out);
bool appendTimeMicroseconds(SpecCursor<WideChar>& out);
bool appendRandomText(SpecCursor<WideChar>& out);

/// Random bytes from the generator, seeded afresh on every call
/// (generatorSeed), so calls at different moments draw different bytes.
void drawRandomBytes(unsigned char bytes[kRandomByteCount]);

/// The generator's initial state: the process id, both halves of the
/// performance counter and both halves of a stack address, exclusive-or'ed.
/// The Windows build has no operating-system randomness of its own.
uint32_t generatorSeed(uint32_t processId, uint64_t counter, uint64_t stackAddress);
