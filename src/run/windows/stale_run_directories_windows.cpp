/*
 * Clears away directories that earlier launchers left beside this run's own.
 * sweepStaleRunDirectories first checks that the own name parses as the built-in form.
 * sweepDirectoriesBeside then lists the holding directory and offers its plain directories, except
 * the own one, to a callback that decides and removes. The stale callback takes the launcher's
 * process id from the name and removes the tree only if that process is gone. runDirectoryExtended
 * must be filled in before the sweep starts.
 */
#include "run/windows/stale_run_directories_windows.h"

#include <stdint.h>

#include "char_text.h"
#include "platform/win32_identity.h"
#include "platform/win32_process.h"
#include "platform/win32_removal.h"
#include "run/windows/run_state_windows.h"
#include "run/windows/tree_removal.h"

namespace {

constexpr int kMostRemovals = 16;
constexpr uint64_t kBudgetMilliseconds = 100;
constexpr char kPrefix[] = "onefile_";
constexpr size_t kMostIdDigits = 10;  // 4294967295
constexpr size_t kTimeDigits = 6;
constexpr size_t kRandomLength = 11;

// Process-wide, as the removal's own storage: a thread's stack is small.
win32::TreeEntry listed;
WideChar listingPath[kExtendedPathCapacity];
// The part up to the separator is written once per sweep; each candidate then overwrites only the
// name behind it.
WideChar candidatePath[kExtendedPathCapacity];

bool isDigit(WideChar c) {
    return c >= '0' && c <= '9';
}

bool isRandomCharacter(WideChar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_';
}

// A junction carries the directory attribute too, so the first test alone would let it through.
bool isPlainDirectory(unsigned long attributes) {
    return (attributes & win32::kFileAttributeDirectory) != 0 &&
           (attributes & win32::kFileAttributeReparsePoint) == 0;
}

// Exact comparison, case included. The caller compares the lengths first, as this reads length
// units from both.
bool sameName(const WideChar* a, const WideChar* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

/// Removes a run directory of the built-in form whose launcher is gone.
bool removeIfStale(const WideChar* name, size_t length, const WideChar* path) {
    // An id that the system has since given to another process counts as alive, so such a
    // directory stays for a later sweep.
    const unsigned long launcher = launcherOfRunDirectoryName(name, length);
    // Opened for deletion, which a live run's hold refuses: then nothing goes.
    return launcher != 0 && !win32::processIsAlive(launcher) && removeTree(path);
}

/// Hands the listed directory to removeIfCandidate; candidatePath holds the
/// listed directory and a separator (prefixLength units).
bool offerListedDirectory(size_t prefixLength, SweepRemoval removeIfCandidate) {
    if (listed.nameLength > win32::kTreeEntryNameCapacity ||
        prefixLength + listed.nameLength + 1 > kExtendedPathCapacity) {
        return false;  // longer than the entry holds: no name of a run directory
    }
    for (size_t i = 0; i < listed.nameLength; ++i) {
        candidatePath[prefixLength + i] = listed.name[i];
    }
    candidatePath[prefixLength + listed.nameLength] = 0;
    return removeIfCandidate(listed.name, listed.nameLength, candidatePath);
}

/// Where the last component of path starts.
size_t lastComponentOf(const WideChar* path, size_t length) {
    size_t start = length;
    while (start > 0 && path[start - 1] != '\\') {
        --start;
    }
    return start;
}

}  // namespace

// Parses from left to right with one index: onefile_4711_123456_abcdefghijk gives 4711.
unsigned long launcherOfRunDirectoryName(const WideChar* name, size_t length) {
    size_t at = 0;
    for (; kPrefix[at] != 0; ++at) {
        // The length test comes first because the name needs no terminator.
        if (at == length || name[at] != static_cast<WideChar>(kPrefix[at])) {
            return 0;
        }
    }
    // Ten digits reach 9999999999, more than 32 bits hold; the wider type lets the range check
    // below see the true value.
    uint64_t launcher = 0;
    const size_t idStart = at;
    for (; at < length && isDigit(name[at]) && at - idStart < kMostIdDigits; ++at) {
        launcher = launcher * 10 + static_cast<uint64_t>(name[at] - '0');
    }
    if (at == idStart || launcher == 0 || launcher > 0xFFFFFFFFu) {
        return 0;
    }
    // Advances the shared index, so the calls below must run in the order of the name's parts. An
    // eleventh id digit fails at the first separator.
    auto expect = [&](size_t count, bool (*matches)(WideChar)) {
        for (size_t i = 0; i < count; ++i, ++at) {
            if (at == length || !matches(name[at])) {
                return false;
            }
        }
        return true;
    };
    auto isSeparator = [](WideChar c) { return c == '_'; };
    if (!expect(1, isSeparator) || !expect(kTimeDigits, isDigit) || !expect(1, isSeparator) ||
        !expect(kRandomLength, isRandomCharacter) || at != length) {
        return 0;
    }
    return static_cast<unsigned long>(launcher);
}

void sweepStaleRunDirectories() {
    const WideChar* own = runDirectoryExtended;
    const size_t length = textLength(own);
    const size_t nameStart = lastComponentOf(own, length);
    if (launcherOfRunDirectoryName(own + nameStart, length - nameStart) == 0) {
        return;
    }
    sweepDirectoriesBeside(own, removeIfStale);
}

void sweepDirectoriesBeside(const WideChar* own, SweepRemoval removeIfCandidate) {
    const size_t length = textLength(own);
    const size_t nameStart = lastComponentOf(own, length);
    const size_t nameLength = length - nameStart;
    // Without this, own[nameStart - 2] below would read before the start of the path.
    if (nameStart < 2) {
        return;
    }
    // The directory that holds the run directory, without the separator
    // unless it is a drive's root ("\\?\C:" would be the volume itself).
    const size_t listingLength = own[nameStart - 2] == ':' ? nameStart : nameStart - 1;
    // For \\?\C:\Temp\onefile_... nameStart is 12 and the listing path is cut to 11 units; for
    // \\?\C:\onefile_... all 7 stay.
    for (size_t i = 0; i < nameStart; ++i) {
        listingPath[i] = own[i];
        candidatePath[i] = own[i];
    }
    listingPath[listingLength] = 0;

    win32::acquireRemovalLock();
    win32::TreeHandle listing = nullptr;
    if (win32::openDirectoryListing(listingPath, &listing)) {
        // The time is checked only between entries, so a removal under way is finished even past
        // the budget. Refused candidates use up time but not the removal count.
        const uint64_t start = win32::tickCount();
        int removals = 0;
        while (removals < kMostRemovals && win32::tickCount() - start <= kBudgetMilliseconds &&
               win32::nextTreeEntry(listing, &listed)) {
            const bool isOwn = listed.nameLength == nameLength &&
                               sameName(listed.name, own + nameStart, nameLength);
            if (!isOwn && isPlainDirectory(listed.attributes) &&
                offerListedDirectory(nameStart, removeIfCandidate)) {
                ++removals;
            }
        }
        win32::closeTreeHandle(listing);
    }
    win32::releaseRemovalLock();
}
