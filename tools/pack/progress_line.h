#pragma once

// How far packing has come, on one line of standard error that redraws
// itself a few times a second: files and bytes done of the total, the rate
// and the time left. It is shown only on a terminal, where someone watches;
// a log or a pipe gets nothing. Whatever else goes to standard error (a
// warning, the error that ends the packer) first erases it.

#include <chrono>
#include <cstdint>
#include <string>

namespace pack {

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;

    /// A line that shows nothing.
    ProgressLine() = default;
    /// A line on descriptor for totalBytes of content in totalFiles files
    /// (0: the line counts bytes only), drawn at once.
    ProgressLine(uint64_t totalFiles, uint64_t totalBytes, int descriptor);
    /// Erases the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void addBytes(uint64_t count);
    void fileDone();

    /// The text of the line as it would be drawn now (for the tests).
    static std::string text(uint64_t filesDone, uint64_t totalFiles, uint64_t bytesDone,
                            uint64_t totalBytes, Clock::duration elapsed);

  private:
    void drawIfDue();
    void draw();
    void erase();
    friend void clearProgressLine();

    int descriptor_ = -1;  // -1: shows nothing
    uint64_t totalFiles_ = 0;
    uint64_t totalBytes_ = 0;
    uint64_t filesDone_ = 0;
    uint64_t bytesDone_ = 0;
    Clock::time_point start_;
    Clock::time_point nextDraw_;
    bool drawn_ = false;
};

/// Whether packing shows a progress line: on a terminal, unless --quiet.
/// Descriptor 2 unless told otherwise.
int progressDescriptor(bool quiet);

/// Erases the progress line that is showing, if any, so that a message line
/// starts at the left margin. The line comes back at its next update.
void clearProgressLine();

}  // namespace pack
