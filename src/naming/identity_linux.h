#pragma once

#include "naming/identity.h"

// Value sources of "PID", "TIME", "TIME_US" and "RANDOM" in the Linux build.
bool appendProcessId(SpecCursor<char>& out);
bool appendStartTime(SpecCursor<char>& out);
bool appendTimeMicroseconds(SpecCursor<char>& out);
bool appendRandomText(SpecCursor<char>& out);

/// Eight bytes from /dev/urandom, or from the generator seeded by the
/// time-stamp counter and a stack address when the device cannot deliver.
void fillRandomBytes(unsigned char bytes[kRandomByteCount]);

/// One read of 8 bytes from device; false (no retry) when it is not exactly 8.
bool readRandomDevice(const char* device, unsigned char bytes[kRandomByteCount]);
