#include "targets/walk_oracle.h"

#include <string_view>

#include "attached/format.h"

namespace {

constexpr std::string_view kOpenStart = "Error, failed to open '";
constexpr std::string_view kOpenEnd = "' for writing.";

}  // namespace

std::string pathOfOpenFailure(const std::string& line) {
    if (!line.starts_with(kOpenStart) || !line.ends_with(kOpenEnd) ||
        line.size() < kOpenStart.size() + kOpenEnd.size()) {
        return {};
    }
    return line.substr(kOpenStart.size(), line.size() - kOpenStart.size() - kOpenEnd.size());
}

std::u16string unitsOf(const std::string& bytes) {
    std::u16string units;
    for (char c : bytes) {
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return units;
}

void checkWalkEnding(const GuardedOutcome& outcome, const EntryReference& reference,
                     const std::u16string& runDirectory, char16_t separator,
                     const WalkErrorLines& lines, const std::u16string& failedOpenPath) {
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
        fuzzCheck(runDirectory.size() + 1 + reference.longestName() > kTargetPathCapacity - 1,
                  "a target path that fits was refused");
    } else if (line.starts_with(kOpenStart)) {
        fuzzCheck(reference.holdsTargetPath(runDirectory, separator, failedOpenPath),
                  "an open failed for a path that no entry names");
    }
}
