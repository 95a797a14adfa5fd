/*
 * Judges how a walk ended by the text of its error line, and fails the fuzz check when the
 * reference reading of the same data contradicts it. Paths and names are compared as 16-bit units,
 * so one check serves byte and wide walks.
 */
#include "targets/walk_oracle.h"

#include <string_view>

#include "attached/format.h"

namespace {

constexpr std::string_view kOpenStart = "Error, failed to open '";
// The Linux line gives the reason after it, the Windows line ends there.
constexpr std::string_view kOpenEnd = "' for writing";
constexpr std::string_view kUnsafeName =
    "Error, attached data holds a name that is not a path below the run directory: '";

}  // namespace

std::string pathOfOpenFailure(const std::string& line) {
    const size_t end = line.rfind(kOpenEnd);
    // The last match counts, as the path may itself hold the closing text. In "Error, failed to
    // open ' for writing" one quote serves both texts: end is 22, below the 23 of the opening, and
    // the length would wrap around.
    if (!line.starts_with(kOpenStart) || end == std::string::npos || end < kOpenStart.size()) {
        return {};
    }
    return line.substr(kOpenStart.size(), end - kOpenStart.size());
}

std::u16string unitsOf(const std::string& bytes) {
    std::u16string units;
    for (char c : bytes) {
        // Without the step through unsigned char, a signed char of 0xE9 would become 0xFFE9
        // instead of 0x00E9.
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return units;
}

void checkWalkEnding(const GuardedOutcome& outcome, const EntryReference& reference,
                     const std::u16string& runDirectory, char16_t separator,
                     const WalkErrorLines& lines, const std::u16string& failedOpenPath) {
    // An unknown fault waives only the comparisons of faults; the path checks below still apply.
    bool known = reference.fault != EntryFault::unknown;
    if (!outcome.endedWithError) {
        fuzzCheck(reference.fault == EntryFault::none || !known,
                  "a walk completed over faulty data");
        return;
    }
    const std::string& line = outcome.message;
    if (line == lines.pastEnd) {
        fuzzCheck(reference.fault == EntryFault::truncated || !known,
                  "a walk ran out of data that the reference finds in it");
    } else if (line == lines.nameTooLong) {
        fuzzCheck(reference.fault == EntryFault::nameTooLong || !known,
                  "a long name reported wrongly");
    } else if (line == "Error, a target path does not fit its buffer.") {
        // The 1 added is the separator, the 1 taken off the terminator: a directory of 20 units
        // and a name of 10 need 31 units plus the terminator.
        fuzzCheck(runDirectory.size() + 1 + reference.longestName() > kTargetPathCapacity - 1,
                  "a target path that fits was refused");
    } else if (line.starts_with(kUnsafeName)) {
        fuzzCheck(reference.fault == EntryFault::unsafeName || !known,
                  "a name was refused that the reference accepts");
    } else if (line.starts_with(kOpenStart)) {
        fuzzCheck(reference.holdsTargetPath(runDirectory, separator, failedOpenPath),
                  "an open failed for a path that no entry names");
    }
}
