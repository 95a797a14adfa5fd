#pragma once

// Run identity values shared by both builds: the random bytes' generator and
// their text. The values are cached in the environment so that every process
// of a run (and every later expansion) sees the same run directory name.

#include <stddef.h>
#include <stdint.h>

#include "naming/spec_expansion.h"

inline constexpr size_t kRandomByteCount = 8;
inline constexpr size_t kRandomTextCapacity = 12;  // 11 characters and the terminator
inline constexpr size_t kIdentityTextCapacity = 128;

inline constexpr const char* kStartVariable = "TALVEX_ONEFILE_START";
inline constexpr const char* kTimeMicrosecondsVariable = "TALVEX_ONEFILE_TIME_US";
inline constexpr const char* kRandomVariable = "TALVEX_ONEFILE_RANDOM";
inline constexpr const char* kParentVariable = "TALVEX_ONEFILE_PARENT";

/// xorshift32 (shifts 13, 17, 5) from initialState, one output byte per step.
/// A state of 0 would stay 0 forever, so it starts as 1 instead.
void generateRandomBytes(uint32_t initialState, unsigned char bytes[kRandomByteCount]);

/// base64url (RFC 4648 section 5) of the 8 bytes without the pad: 11 characters.
template <typename Char>
void encodeRandomText(const unsigned char bytes[kRandomByteCount], Char text[kRandomTextCapacity]) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    auto put = [&](size_t position, unsigned index) {
        text[position] = static_cast<Char>(kAlphabet[index & 63u]);
    };
    for (size_t group = 0; group < 2; ++group) {
        const unsigned char* b = bytes + 3 * group;
        put(4 * group + 0, b[0] >> 2);
        put(4 * group + 1, ((b[0] & 3u) << 4) | (b[1] >> 4));
        put(4 * group + 2, ((b[1] & 15u) << 2) | (b[2] >> 6));
        put(4 * group + 3, b[2] & 63u);
    }
    put(8, bytes[6] >> 2);
    put(9, ((bytes[6] & 3u) << 4) | (bytes[7] >> 4));
    put(10, (bytes[7] & 15u) << 2);
    text[11] = 0;
}

/// A cached "PID" value must be decimal digits only, at least one; isDigit is
/// the build's own digit class.
template <typename Char, typename IsDigit>
bool isProcessIdText(const Char* text, IsDigit isDigit) {
    if (*text == 0) {
        return false;
    }
    for (; *text != 0; ++text) {
        if (!isDigit(*text)) {
            return false;
        }
    }
    return true;
}
