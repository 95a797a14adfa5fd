/*
 * Measures the stages of a run on the monotonic clock and appends them as one line to the path
 * given in an environment variable. startRunTiming must come first: it sets timingPath, and while
 * that is null the other calls do nothing. Marks are only stored; reportRunTiming computes the
 * differences.
 */
#include "run/linux/run_timing.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdint.h>
#include <stdlib.h>
#include <time.h>

namespace {

constexpr const char* kTimingVariable = "TALVEX_ONEFILE_TIMING";
constexpr int kMarkCount = static_cast<int>(RunMark::Count);

const char* timingPath;  // null: nothing is measured
timespec started;
timespec marks[kMarkCount];

uint64_t microsecondsBetween(const timespec& from, const timespec& to) {
    // Signed, as the nanosecond part may be negative: 1.9 s to 2.1 s gives 1000000000 - 800000000
    // = 200000000 ns, returned as 200000.
    int64_t nanoseconds = (to.tv_sec - from.tv_sec) * 1'000'000'000LL + (to.tv_nsec - from.tv_nsec);
    // A span ending at a mark never taken, still zero, is negative and reports 0 instead of
    // wrapping to a huge value.
    return nanoseconds > 0 ? static_cast<uint64_t>(nanoseconds) / 1000 : 0;
}

/// Appends "label=value" in decimal; the line buffer is sized for four fields.
char* appendField(char* out, const char* label, uint64_t value) {
    while (*label != 0) {
        *out++ = *label++;
    }
    char digits[20];
    int count = 0;
    // Digits come lowest first and are copied out reversed; the loop runs at least once, so 0
    // prints as "0".
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

}  // namespace

void startRunTiming() {
    const char* path = getenv(kTimingVariable);
    if (path == nullptr || path[0] == 0) {
        return;
    }
    timingPath = path;
    clock_gettime(CLOCK_MONOTONIC, &started);
}

void markRunTiming(RunMark mark) {
    if (timingPath != nullptr) {
        clock_gettime(CLOCK_MONOTONIC, &marks[static_cast<int>(mark)]);
    }
}

void reportRunTiming() {
    if (timingPath == nullptr) {
        return;
    }
    const timespec& unpacking = marks[static_cast<int>(RunMark::Unpacking)];
    const timespec& unpacked = marks[static_cast<int>(RunMark::Unpacked)];
    const timespec& childEnded = marks[static_cast<int>(RunMark::ChildEnded)];
    const timespec& removed = marks[static_cast<int>(RunMark::Removed)];
    // Fits the longest line: 43 label bytes, four values of up to 20 digits and the newline make
    // 124.
    char line[128];
    char* end = appendField(line, "prepare_us=", microsecondsBetween(started, unpacking));
    end = appendField(end, " unpack_us=", microsecondsBetween(unpacking, unpacked));
    end = appendField(end, " start_us=", microsecondsBetween(unpacked, childEnded));
    end = appendField(end, " remove_us=", microsecondsBetween(childEnded, removed));
    *end++ = '\n';
    int file = open(timingPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (file == -1) {
        return;  // a benchmark aid: its absence never changes the run
    }
    // O_APPEND and one write keep lines of concurrent runs whole.
    (void)!write(file, line, static_cast<size_t>(end - line));
    close(file);
}
