#include "naming/identity_windows.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/win32_environment.h"
#include "platform/win32_identity.h"
#include "run/fatal_stop.h"

namespace {

WideChar environmentValue[kEnvironmentValueCapacity];

/// The copies of environment texts live to the end of the process. Each
/// block starts with the address of the one made before it, so all of them
/// stay reachable from here and no leak checker counts them as lost.
void* lastEnvironmentCopy = nullptr;

const WideChar* keepCopy(const WideChar* text, size_t length) {
    size_t size = sizeof lastEnvironmentCopy + (length + 1) * sizeof(WideChar);
    auto* block = static_cast<unsigned char*>(malloc(size));
    if (block == nullptr) {
        fatalStopWithMessage("Error, couldn't allocate memory.");
    }
    memcpy(block, &lastEnvironmentCopy, sizeof lastEnvironmentCopy);
    lastEnvironmentCopy = block;
    auto* copy = reinterpret_cast<WideChar*>(block + sizeof lastEnvironmentCopy);
    memcpy(copy, text, length * sizeof(WideChar));
    copy[length] = 0;
    return copy;
}

/// Variable names are short ASCII constants of the launcher.
constexpr size_t kVariableNameCapacity = 64;

/// Copies ASCII text into the wide buffer; false when it does not fit.
bool widenAscii(const char* narrow, WideChar* wide, size_t capacity) {
    size_t length = textLength(narrow);
    if (length + 1 > capacity) {
        return false;
    }
    for (size_t i = 0; i <= length; ++i) {
        wide[i] = static_cast<WideChar>(static_cast<unsigned char>(narrow[i]));
    }
    return true;
}

void widenName(const char* name, WideChar wide[kVariableNameCapacity]) {
    if (!widenAscii(name, wide, kVariableNameCapacity)) {
        fatalStop("an environment variable name");
    }
}

/// Computed values are formatted narrow, as the C library does, then widened.
void widenValue(const char* narrow, WideChar text[kIdentityTextCapacity]) {
    if (!widenAscii(narrow, text, kIdentityTextCapacity)) {
        fatalStop("a run identity value");
    }
}

/// Uses the cached text of variable, or computes, stores and uses a new one.
/// A value that cannot be stored is still used for this expansion.
void appendCachedValue(SpecCursor<WideChar>& out, const char* variable,
                       void (*compute)(WideChar text[kIdentityTextCapacity])) {
    if (const WideChar* cached = getEnvironmentText(variable)) {
        appendValue(out, cached);
        return;
    }
    WideChar text[kIdentityTextCapacity];
    compute(text);
    setEnvironmentText(variable, text);
    appendValue(out, text);
}

void computeStartTime(WideChar text[kIdentityTextCapacity]) {
    char narrow[kIdentityTextCapacity];
    snprintf(narrow, sizeof narrow, "%lld", static_cast<long long>(win32::systemTimeAsFileTime()));
    widenValue(narrow, text);
}

void computeTimeMicroseconds(WideChar text[kIdentityTextCapacity]) {
    // The count is of 100 ns since 1601; only the microsecond within the
    // second is wanted.
    uint64_t microseconds = win32::systemTimeAsFileTime() / 10;
    char narrow[kIdentityTextCapacity];
    snprintf(narrow, sizeof narrow, "%06ld", static_cast<long>(microseconds % 1000000));
    widenValue(narrow, text);
}

void computeRandomText(WideChar text[kIdentityTextCapacity]) {
    unsigned char bytes[kRandomByteCount];
    drawRandomBytes(bytes);
    encodeRandomText(bytes, text);
}

}  // namespace

const WideChar* getEnvironmentText(const char* name) {
    WideChar wideName[kVariableNameCapacity];
    widenName(name, wideName);
    unsigned long length =
        win32::getEnvironmentVariable(wideName, environmentValue, kEnvironmentValueCapacity);
    if (length == 0) {
        return nullptr;
    }
    if (length >= kEnvironmentValueCapacity) {
        fatalStop("an environment value");
    }
    return keepCopy(environmentValue, length);
}

void setEnvironmentText(const char* name, const WideChar* text) {
    WideChar wideName[kVariableNameCapacity];
    widenName(name, wideName);
    win32::setEnvironmentVariable(wideName, text);
}

void drawRandomBytes(unsigned char bytes[kRandomByteCount]) {
    int64_t counter = win32::performanceCounter();
    auto stackAddress = reinterpret_cast<uintptr_t>(&counter);
    generateRandomBytes(generatorSeed(static_cast<uint32_t>(win32::currentProcessId()),
                                      static_cast<uint64_t>(counter), stackAddress),
                        bytes);
}

uint32_t generatorSeed(uint32_t processId, uint64_t counter, uint64_t stackAddress) {
    return processId ^ static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32) ^
           static_cast<uint32_t>(stackAddress) ^ static_cast<uint32_t>(stackAddress >> 32);
}

bool appendProcessId(SpecCursor<WideChar>& out) {
    const WideChar* inherited = getEnvironmentText(kParentVariable);
    if (inherited == nullptr) {
        char text[kIdentityTextCapacity];
        snprintf(text, sizeof text, "%ld", static_cast<long>(win32::currentProcessId()));
        appendValue(out, text);
        return true;
    }
    if (!isProcessIdText(inherited, win32::isDigitCharacter)) {
        fatalStopWithMessage("Error, TALVEX_ONEFILE_PARENT is not a process id.");
    }
    appendValue(out, inherited);
    return true;
}

bool appendStartTime(SpecCursor<WideChar>& out) {
    appendCachedValue(out, kStartVariable, computeStartTime);
    return true;
}

bool appendTimeMicroseconds(SpecCursor<WideChar>& out) {
    appendCachedValue(out, kTimeMicrosecondsVariable, computeTimeMicroseconds);
    return true;
}

bool appendRandomText(SpecCursor<WideChar>& out) {
    appendCachedValue(out, kRandomVariable, computeRandomText);
    return true;
}
