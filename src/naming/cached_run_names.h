#pragma once

// The names around a package's persistent run directory, the same in both
// builds: the completion marker inside it, the partial siblings that first
// runs unpack into, and the names beside it that belong to other versions
// of the package, which housekeeping removes.

#include <stddef.h>
#include <stdint.h>

#include "naming/spec_expansion.h"

inline constexpr char kCompletionMarkerPrefix[] = ".onefile-";
/// ".onefile-", the 16 digits of the digest and the terminator.
inline constexpr size_t kCompletionMarkerCapacity =
    sizeof kCompletionMarkerPrefix + kDigestTextLength;
/// Between the published name and the random text of a partial sibling.
inline constexpr char kPartialSiblingInfix[] = ".partial-";

/// ".onefile-<digest>": the file that only a directory that a run unpacked
/// completely for the package with that digest holds.
template <typename Char>
void formCompletionMarkerName(uint64_t digest, Char name[kCompletionMarkerCapacity]) {
    char digits[kDigestTextLength + 1];
    formatDigest(digest, digits);
    size_t at = 0;
    for (size_t i = 0; kCompletionMarkerPrefix[i] != 0; ++i) {
        name[at++] = static_cast<Char>(kCompletionMarkerPrefix[i]);
    }
    for (size_t i = 0; i <= kDigestTextLength; ++i) {
        name[at++] = static_cast<Char>(digits[i]);
    }
}

/// The completion marker of the version whose published directory is
/// called name, with its digest's text at digestAt (from digestPositionIn
/// on this package's published name, which only the digest tells apart).
template <typename Char>
void formVersionMarkerName(const Char* name, size_t digestAt,
                           Char marker[kCompletionMarkerCapacity]) {
    size_t at = 0;
    for (size_t i = 0; kCompletionMarkerPrefix[i] != 0; ++i) {
        marker[at++] = static_cast<Char>(kCompletionMarkerPrefix[i]);
    }
    for (size_t i = 0; i < kDigestTextLength; ++i) {
        marker[at++] = name[digestAt + i];
    }
    marker[at] = 0;
}

/// Where the text of digest stands in name (length units); -1 where it
/// does not.
template <typename Char>
long digestPositionIn(const Char* name, size_t length, uint64_t digest) {
    char digits[kDigestTextLength + 1];
    formatDigest(digest, digits);
    for (size_t at = 0; at + kDigestTextLength <= length; ++at) {
        size_t matched = 0;
        while (matched < kDigestTextLength && name[at + matched] == digits[matched]) {
            ++matched;
        }
        if (matched == kDigestTextLength) {
            return static_cast<long>(at);
        }
    }
    return -1;
}

/// Whether name (length units) belongs to another version of the package
/// whose published directory is called published (publishedLength units),
/// with the digest at digestAt in it (-1: it names none): the published
/// name with 16 other lowercase hexadecimal digits in the digest's place,
/// or a partial sibling of such a name or of the published name itself.
template <typename Char>
bool isOtherVersionName(const Char* name, size_t length, const Char* published,
                        size_t publishedLength, long digestAt) {
    constexpr size_t kInfixLength = sizeof kPartialSiblingInfix - 1;
    size_t baseLength = length;
    bool partial = false;
    for (size_t at = 0; at + kInfixLength <= length && !partial; ++at) {
        size_t matched = 0;
        while (matched < kInfixLength && name[at + matched] == kPartialSiblingInfix[matched]) {
            ++matched;
        }
        if (matched == kInfixLength) {
            baseLength = at;
            partial = true;
        }
    }
    if ((!partial && digestAt < 0) || baseLength != publishedLength) {
        return false;
    }
    auto isHexDigit = [](Char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    bool sameDigest = true;
    for (size_t i = 0; i < baseLength; ++i) {
        const bool inDigest = digestAt >= 0 && i >= static_cast<size_t>(digestAt) &&
                              i < static_cast<size_t>(digestAt) + kDigestTextLength;
        if (inDigest) {
            if (!isHexDigit(name[i])) {
                return false;
            }
            sameDigest = sameDigest && name[i] == published[i];
        } else if (name[i] != published[i]) {
            return false;
        }
    }
    return partial || !sameDigest;
}
