/*
 * Supplies the text for the process id, start time, microsecond and random parts of a name. The
 * last three go through appendCachedValue, which takes the text from the environment if present
 * and otherwise calls the matching compute function and stores its result, so a second expansion
 * reads back the first one's text. The process id is read from its variable but not stored there.
 * Random text comes from the device, with the seeded generator as fallback.
 */
#include "naming/identity_linux.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/cycle_counter.h"
#include "run/fatal_stop.h"

namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Uses the cached text of variable, or computes, stores and uses a new one.
/// A value that cannot be stored is still used for this expansion.
void appendCachedValue(SpecCursor<char>& out, const char* variable,
                       void (*compute)(char text[kIdentityTextCapacity])) {
    // A variable that is set but empty counts as cached, and its text is appended without a check.
    if (const char* cached = getenv(variable)) {
        appendValue(out, cached);
        return;
    }
    char text[kIdentityTextCapacity];
    compute(text);
    setenv(variable, text, 1);
    appendValue(out, text);
}

void computeStartTime(char text[kIdentityTextCapacity]) {
    timeval now{};
    gettimeofday(&now, nullptr);
    // The microseconds are not padded: 5 s and 42 us give "5_42".
    snprintf(text, kIdentityTextCapacity, "%ld_%ld", static_cast<long>(now.tv_sec),
             static_cast<long>(now.tv_usec));
}

void computeTimeMicroseconds(char text[kIdentityTextCapacity]) {
    timeval now{};
    gettimeofday(&now, nullptr);
    // Padded to six digits, so 42 us gives "000042".
    snprintf(text, kIdentityTextCapacity, "%06ld", static_cast<long>(now.tv_usec));
}

void computeRandomText(char text[kIdentityTextCapacity]) {
    unsigned char bytes[kRandomByteCount];
    fillRandomBytes(bytes);
    encodeRandomText(bytes, text);
}

}  // namespace

bool appendProcessId(SpecCursor<char>& out) {
    const char* inherited = getenv(kParentVariable);
    if (inherited == nullptr) {
        char text[kIdentityTextCapacity];
        snprintf(text, sizeof text, "%d", static_cast<int>(getpid()));
        appendValue(out, text);
        return true;
    }
    if (!isProcessIdText(inherited, isAsciiDigit)) {
        fatalStopWithMessage("Error, TALVEX_ONEFILE_PARENT is not a process id.");
    }
    appendValue(out, inherited);
    return true;
}

bool appendStartTime(SpecCursor<char>& out) {
    appendCachedValue(out, kStartVariable, computeStartTime);
    return true;
}

bool appendTimeMicroseconds(SpecCursor<char>& out) {
    appendCachedValue(out, kTimeMicrosecondsVariable, computeTimeMicroseconds);
    return true;
}

bool appendRandomText(SpecCursor<char>& out) {
    appendCachedValue(out, kRandomVariable, computeRandomText);
    return true;
}

bool readRandomDevice(const char* device, unsigned char bytes[kRandomByteCount]) {
    int descriptor = open(device, O_RDONLY | O_CLOEXEC);
    if (descriptor == -1) {
        return false;
    }
    // A short read may leave some bytes written; fillRandomBytes then overwrites all eight.
    ssize_t count = read(descriptor, bytes, kRandomByteCount);
    close(descriptor);
    return count == static_cast<ssize_t>(kRandomByteCount);
}

void fillRandomBytes(unsigned char bytes[kRandomByteCount]) {
    if (readRandomDevice("/dev/urandom", bytes)) {
        return;
    }
    uint64_t counter = readCycleCounter();
    int stackVariable = 0;
    auto address = reinterpret_cast<uintptr_t>(&stackVariable);
    // Folding the upper half of each value onto the lower lets the high bits count too; the
    // generator copes with a seed of 0.
    auto seed = static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32) ^
                static_cast<uint32_t>(address) ^ static_cast<uint32_t>(address >> 32);
    generateRandomBytes(seed, bytes);
}
