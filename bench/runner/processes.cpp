/*
 * Starts child processes with chosen standard descriptors, waits for them and measures the wall
 * time on the monotonic clock. The three run functions open the output or the pipe first, call
 * spawn, and then turn the wait status into one number through waitFor. spawn builds the argument
 * and environment arrays and goes either through posix_spawnp or through fork and execve. Every
 * descriptor opened here is close-on-exec, so a child keeps just what was duplicated onto its
 * standard input and output. The page-cache helpers set the state of a file before a timed run.
 */
#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

extern char** environ;

namespace bench {

namespace {

// CLOCK_MONOTONIC does not jump when the wall clock is set, so the difference of two readings is a
// real duration. 2 s and 5 ns give 2,000,000,005.
uint64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<uint64_t>(now.tv_nsec);
}

/// The environment strings with the overrides applied; pointers into strings.
struct Environment {
    std::vector<std::string> texts;
    std::vector<char*> pointers;

    // Inherited entries that an override names are left out and the overrides appended at the end,
    // so a replaced variable does not appear twice.
    explicit Environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            bool replaced = false;
            for (const auto& [name, value] : overrides) {
                // The "=" belongs to the prefix: an override of HOME replaces HOME=/root but
                // leaves HOMEPAGE=x alone.
                replaced = replaced || text.rfind(name + "=", 0) == 0;
            }
            if (!replaced) {
                texts.push_back(std::move(text));
            }
        }
        for (const auto& [name, value] : overrides) {
            texts.push_back(name + "=" + value);
        }
        // Pointers are taken once texts has its final size. A push_back after this could
        // reallocate the vector and leave them dangling. A copy of the struct would still point
        // into the source's strings.
        for (std::string& text : texts) {
            pointers.push_back(text.data());
        }
        // execve and posix_spawnp find the end of the array by this null pointer.
        pointers.push_back(nullptr);
    }
};

struct Arguments {
    std::vector<std::string> texts;
    std::vector<char*> pointers;

    explicit Arguments(const std::vector<std::string>& arguments) : texts(arguments) {
        for (std::string& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
    }
};

/// fork, then in the child the descriptors and execve: what a program that
/// forks and execs does, the benchmark's own address space copied.
pid_t forkAndExec(const Arguments& arguments, const Environment& environment, int input, int output,
                  int closeInChild) {
    // The arrays were built before the fork, so the child makes just dup2, close, execve and _exit
    // calls and allocates nothing.
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copy, so the standard descriptors survive the execve
        // while the originals close.
        if ((input != -1 && dup2(input, STDIN_FILENO) == -1) || dup2(output, STDOUT_FILENO) == -1 ||
            (closeInChild != -1 && close(closeInChild) != 0)) {
            _exit(127);
        }
        // execve takes the name as a path and does not search PATH, unlike posix_spawnp in the
        // other way of starting.
        execve(arguments.pointers[0], arguments.pointers.data(), environment.pointers.data());
        // Reached when execve failed. _exit skips the exit handlers and stdio buffers copied from
        // the parent; the caller sees status 127 instead of an exception.
        _exit(127);
    }
    return pid;
}

/// Starts the command with the given descriptors as its standard input and output.
pid_t spawn(const Command& command, int input, int output, int closeInChild) {
    Arguments arguments(command.arguments);
    Environment environment(command.environment);
    if (command.startWith == StartWith::ForkAndExec) {
        pid_t pid = forkAndExec(arguments, environment, input, output, closeInChild);
        if (pid == -1) {
            throw std::runtime_error("cannot fork for " + command.arguments[0]);
        }
        return pid;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != -1) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (closeInChild != -1) {
        posix_spawn_file_actions_addclose(&actions, closeInChild);
    }
    pid_t pid = 0;
    // The error comes back as the return value, not in errno, and the actions are destroyed before
    // it is checked so that both outcomes free them.
    int error = posix_spawnp(&pid, arguments.pointers[0], &actions, nullptr,
                             arguments.pointers.data(), environment.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + command.arguments[0] + ": " + strerror(error));
    }
    return pid;
}

int openOutput(const Command& command) {
    int descriptor = command.output.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                            : open(command.output.c_str(),
                                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor == -1) {
        throw std::runtime_error("cannot open the output of " + command.arguments[0]);
    }
    return descriptor;
}

// A signal that interrupts the wait restarts it. A child ended by SIGKILL (9) gives 137, one that
// exits with 3 gives 3, and a failing waitpid gives -1.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

Outcome run(const Command& command) {
    int output = openOutput(command);
    // The clock starts after the output is open, so creating or truncating that file is not
    // counted.
    uint64_t start = monotonicNanoseconds();
    pid_t pid = spawn(command, -1, output, -1);
    Outcome outcome;
    outcome.exitStatus = waitFor(pid);
    outcome.nanoseconds = monotonicNanoseconds() - start;
    close(output);
    return outcome;
}

Outcome runPipeline(const Command& first, const Command& second) {
    int output = openOutput(second);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    uint64_t start = monotonicNanoseconds();
    pid_t producer = spawn(first, -1, pipeEnds[1], pipeEnds[0]);
    pid_t consumer = spawn(second, pipeEnds[0], output, pipeEnds[1]);
    // The parent has to drop both ends before waiting: while it held the write end, the consumer
    // would not see the end of its input.
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int firstStatus = waitFor(producer);
    int secondStatus = waitFor(consumer);
    Outcome outcome;
    outcome.nanoseconds = monotonicNanoseconds() - start;
    // When the consumer quits early and SIGPIPE (13) kills the producer, the result is 141,
    // whatever the consumer returned.
    outcome.exitStatus = firstStatus != 0 ? firstStatus : secondStatus;
    close(output);
    return outcome;
}

Outcome runInterrupted(const Command& command, const std::string& readyText, int signalNumber) {
    constexpr int kReadyTimeoutMilliseconds = 10'000;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = spawn(command, -1, pipeEnds[1], -1);
    // With the parent's write end closed, a child that exits without writing shows up as end of
    // file at once instead of after the timeout.
    close(pipeEnds[1]);
    std::string seen;
    while (seen.size() < readyText.size()) {
        // The timeout starts anew for each read, so it limits the silence between two pieces of
        // output and not the whole wait.
        pollfd readable{pipeEnds[0], POLLIN, 0};
        char buffer[64];
        ssize_t got = poll(&readable, 1, kReadyTimeoutMilliseconds) == 1
                          ? read(pipeEnds[0], buffer, sizeof buffer)
                          : -1;
        if (got <= 0) {
            kill(pid, SIGKILL);
            waitFor(pid);
            close(pipeEnds[0]);
            throw std::runtime_error(command.arguments[0] + " never said it was ready");
        }
        seen.append(buffer, static_cast<size_t>(got));
    }
    uint64_t start = monotonicNanoseconds();
    kill(pid, signalNumber);
    Outcome outcome;
    outcome.exitStatus = waitFor(pid);
    outcome.nanoseconds = monotonicNanoseconds() - start;
    close(pipeEnds[0]);
    // Compared after the child is reaped, so a mismatch leaves no process behind. A read may bring
    // more bytes than readyText has, which fails here too.
    if (seen != readyText) {
        throw std::runtime_error(command.arguments[0] + " wrote " + seen + " before the signal");
    }
    return outcome;
}

void runChecked(const Command& command, const std::string& what) {
    Outcome outcome = run(command);
    if (outcome.exitStatus != 0) {
        throw std::runtime_error(what + " failed: " + command.arguments[0] + " exited with " +
                                 std::to_string(outcome.exitStatus));
    }
}

std::filesystem::path findProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t begin = 0;
    // The <= lets an empty last element be tried: for "a:" the second pass has begin 2 and an
    // empty directory, which yields the bare name, relative to the current directory.
    while (begin <= directories.size()) {
        size_t end = directories.find(':', begin);
        if (end == std::string::npos) {
            end = directories.size();
        }
        std::filesystem::path candidate =
            std::filesystem::path(directories.substr(begin, end - begin)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return {};
}

void readIntoPageCache(const std::filesystem::path& path) {
    static char buffer[1 << 20];
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor == -1) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // A length of 0 means up to the end of the file. This starts the read-ahead; the loop below
    // then waits until the data has really arrived.
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_WILLNEED);
    while (read(descriptor, buffer, sizeof buffer) > 0) {
    }
    close(descriptor);
}

void dropFromPageCache(const std::filesystem::path& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only clean pages can be dropped: written out first.
    if (descriptor == -1 || fdatasync(descriptor) != 0 ||
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        throw std::runtime_error("cannot drop " + path.string() + " from the page cache");
    }
    close(descriptor);
}

}  // namespace bench
