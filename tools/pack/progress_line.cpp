/*
 * Counts files and bytes as packing goes on and redraws one terminal line from those counts, at
 * most four times a second. The two counting methods always update their totals, but reach draw
 * only once nextDraw_ has passed and a descriptor is set; draw takes its wording from the static
 * text function. A pointer shared across this code, set by the constructor and reset by the
 * destructor, lets clearProgressLine find the live line without being handed it.
 */
#include "progress_line.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace pack {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// Before this, a rate says more about start-up than about the packing.
constexpr auto kFirstRateAfter = std::chrono::milliseconds(500);
// Cursor to the left margin; erase to the end of the line.
constexpr char kToMargin[] = "\r";
constexpr char kEraseRest[] = "\033[K";

// Null unless a line with a real descriptor is alive. A ProgressLine cannot be copied, so the
// address holds until its destructor resets it. There is room for one line only, so two must not
// be live at once.
ProgressLine* shownLine = nullptr;

// Stops dividing at the last unit, so the index stays inside the table however large the value is.
// 1536 gives "1.5 KiB"; plain bytes get no decimal.
std::string byteCount(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

// 125 gives "2:05" and 3725 gives "1:02:05": only the parts after the first are padded.
std::string duration(uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
    }
    return text;
}

void writeAll(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;  // a progress line is not worth failing over
        }
        done += static_cast<size_t>(written);
    }
}

}  // namespace

ProgressLine::ProgressLine(uint64_t totalFiles, uint64_t totalBytes, int descriptor)
    : descriptor_(descriptor), totalFiles_(totalFiles), totalBytes_(totalBytes) {
    if (descriptor_ < 0) {
        return;
    }
    start_ = Clock::now();
    shownLine = this;
    draw();
}

ProgressLine::~ProgressLine() {
    if (descriptor_ < 0) {
        return;
    }
    erase();
    shownLine = nullptr;
}

void ProgressLine::addBytes(uint64_t count) {
    bytesDone_ += count;
    drawIfDue();
}

void ProgressLine::fileDone() {
    ++filesDone_;
    drawIfDue();
}

void ProgressLine::drawIfDue() {
    if (descriptor_ >= 0 && Clock::now() >= nextDraw_) {
        draw();
    }
}

void ProgressLine::draw() {
    const Clock::time_point now = Clock::now();
    nextDraw_ = now + kRedrawInterval;
    // The new text overwrites the old before the rest is erased, so nothing of a longer earlier
    // line stays and the line is never blank in between.
    writeAll(descriptor_, kToMargin +
                              text(filesDone_, totalFiles_, bytesDone_, totalBytes_, now - start_) +
                              kEraseRest);
    drawn_ = true;
}

void ProgressLine::erase() {
    if (drawn_) {
        writeAll(descriptor_, std::string(kToMargin) + kEraseRest);
        drawn_ = false;
    }
}

std::string ProgressLine::text(uint64_t filesDone, uint64_t totalFiles, uint64_t bytesDone,
                               uint64_t totalBytes, Clock::duration elapsed) {
    std::string line;
    if (totalFiles > 0) {
        line += std::to_string(filesDone) + " of " + std::to_string(totalFiles) + " files, ";
    }
    line += byteCount(static_cast<double>(bytesDone)) + " of " +
            byteCount(static_cast<double>(totalBytes));
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (elapsed >= kFirstRateAfter && bytesDone > 0) {
        const double rate = static_cast<double>(bytesDone) / seconds;
        line += ", " + byteCount(rate) + "/s";
        // More bytes than the announced total may be counted; the unsigned difference would then
        // wrap to a huge time.
        const uint64_t left = totalBytes > bytesDone ? totalBytes - bytesDone : 0;
        // With 100 of 300 MiB done in 2 seconds the rate is 50 MiB/s, and the 200 MiB left give
        // "0:04". Adding 0.5 rounds to the nearest second.
        line += ", " + duration(static_cast<uint64_t>(static_cast<double>(left) / rate + 0.5)) +
                " left";
    }
    return line;
}

int progressDescriptor(bool quiet) {
    return !quiet && ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1;
}

void clearProgressLine() {
    if (shownLine != nullptr) {
        shownLine->erase();
        // Back at its next update, not at once: the message comes first.
        shownLine->nextDraw_ = ProgressLine::Clock::now() + kRedrawInterval;
    }
}

}  // namespace pack
