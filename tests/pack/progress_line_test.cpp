// The progress line: shown where someone watches (a terminal), never in a
// pipe or a log, silenced by --quiet, and out of the way of message lines.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pack_error.h"
#include "pack_test_support.h"
#include "progress_line.h"

using namespace packtest;
using namespace std::chrono_literals;

namespace {

constexpr char kErase[] = "\r\033[K";

/// Runs the packer with a pseudo-terminal as its standard streams; what it
/// wrote there and its status.
PackerRun runOnTerminal(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ONEFILE_PACK_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    PackerRun run;
    if (child < 0) {
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the packer has ended and closed its side
        }
        run.err.append(buffer, static_cast<size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void someFiles(const ScratchTree& tree) {
    tree.file("run", "#!/bin/sh\n", fs::perms(0755));
    tree.file("data", bulkText(2));
    tree.file("more/data", "x");
}

/// What a pipe's reading end holds now.
std::string drain(int descriptor) {
    std::string text;
    char buffer[4096];
    pollfd ready{descriptor, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

}  // namespace

TEST(ProgressLine, ShownOnATerminalAndErasedAtTheEnd) {
    ScratchTree tree;
    someFiles(tree);
    const PackerRun run = runOnTerminal({"build", "--entry", "run", tree.source(), tree.out()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("\r0 of 3 files, 0 B of 2.0 MiB\033[K")) << run.err;
    EXPECT_TRUE(run.err.ends_with(kErase)) << run.err;

    const PackerRun quiet =
        runOnTerminal({"build", "--quiet", "--entry", "run", tree.source(), tree.out()});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST(ProgressLine, AbsentInAPipe) {
    ScratchTree tree;
    someFiles(tree);
    const PackerRun run = runCaptured({"sh", "-c", "\"$0\" \"$@\" 2>&1 | cat", ONEFILE_PACK_PATH,
                                       "build", "--entry", "run", tree.source(), tree.out()},
                                      tree.root());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(ProgressLine, MessagesStartAtTheMarginAndTheLineComesBack) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        pack::ProgressLine line(2, 2048, ends[1]);
        EXPECT_EQ(drain(ends[0]), "\r0 of 2 files, 0 B of 2.0 KiB\033[K");
        line.addBytes(1024);  // drawn a few times a second, not at every step
        line.fileDone();
        EXPECT_EQ(drain(ends[0]), "");
        pack::clearProgressLine();  // as a warning or the error line does first
        EXPECT_EQ(drain(ends[0]), kErase);
        std::this_thread::sleep_for(300ms);
        line.addBytes(1024);
        EXPECT_TRUE(drain(ends[0]).starts_with("\r1 of 2 files, 2.0 KiB of 2.0 KiB"));
    }
    EXPECT_EQ(drain(ends[0]), kErase);
    close(ends[0]);
    close(ends[1]);
}

TEST(ProgressLine, SaysTheRateAndTheTimeLeftOnceThereIsOne) {
    using pack::ProgressLine;
    EXPECT_EQ(ProgressLine::text(3, 10, 512, 1 << 30, 100ms), "3 of 10 files, 512 B of 1.0 GiB");
    EXPECT_EQ(ProgressLine::text(3, 10, 100 << 20, 400 << 20, 2s),
              "3 of 10 files, 100.0 MiB of 400.0 MiB, 50.0 MiB/s, 0:06 left");
    EXPECT_EQ(ProgressLine::text(0, 0, 1 << 20, 7201ull << 20, 1s),
              "1.0 MiB of 7.0 GiB, 1.0 MiB/s, 2:00:00 left");
}
