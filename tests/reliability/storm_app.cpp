// The packaged application of the reliability tests. It tells the test what
// it saw: that it started (its process id, and whether its own file was still
// in place), and, when it ends on its own, that it is exiting.
//
//   until-interrupt [with-descendant]
//                            print "started", then wait until SIGINT ends the process; with
//                            a process of its own that waits for SIGINT just the same
//   exit-after US STATUS     print "started", live US microseconds, then either end by the
//                            SIGINT that arrived meanwhile or print "exiting" and exit STATUS
//   hold-until FILE STATUS   print "started", wait until FILE exists, print "exiting", exit STATUS
//
// "started <pid> <intact|deleted> <own path>" and "exiting <intact|deleted>":
// deleted means the run directory was removed under the running application.
// No run outlives its lifetime bound (SIGALRM) or its launcher (SIGKILL).

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr unsigned kLifetimeSeconds = 20;
constexpr std::string_view kDeletedSuffix = " (deleted)";

struct OwnFile {
    std::string path;
    bool deleted = false;
};

OwnFile ownFile() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    OwnFile file;
    if (length > 0) {
        file.path.assign(buffer, static_cast<size_t>(length));
    }
    if (file.path.ends_with(kDeletedSuffix)) {
        file.deleted = true;
        file.path.resize(file.path.size() - kDeletedSuffix.size());
    }
    return file;
}

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void printStarted() {
    OwnFile file = ownFile();
    printLine("started " + std::to_string(getpid()) + (file.deleted ? " deleted " : " intact ") +
              file.path);
}

[[noreturn]] void exitWith(int status) {
    printLine(std::string("exiting ") + (ownFile().deleted ? "deleted" : "intact"));
    std::exit(status);
}

void sleepMicroseconds(long microseconds) {
    timespec remaining{microseconds / 1'000'000, (microseconds % 1'000'000) * 1'000};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

sigset_t interruptOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "storm-app: unknown or incomplete mode\n");
    std::exit(99);
}

}  // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGINT, SIG_DFL);
    alarm(kLifetimeSeconds);
    std::string_view mode = argc > 1 ? argv[1] : "";

    if (mode == "until-interrupt" &&
        (argc == 2 || std::string_view(argv[2]) == "with-descendant")) {
        if (argc == 3 && fork() == 0) {
            // Ended only by the launcher's interrupt (or the lifetime bound):
            // it does not die with the application.
            prctl(PR_SET_PDEATHSIG, 0);
            for (;;) {
                pause();
            }
        }
        printStarted();
        for (;;) {
            pause();
        }
    }
    if (mode == "exit-after" && argc == 4) {
        // SIGINT stays blocked until the decision at the end: whether it
        // came shows in how the process ends, never half-way through a line.
        sigset_t interrupt = interruptOnly();
        sigprocmask(SIG_BLOCK, &interrupt, nullptr);
        printStarted();
        sleepMicroseconds(std::atol(argv[2]));
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGINT)) {
            sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);  // ends the process
        }
        exitWith(std::atoi(argv[3]));
    }
    if (mode == "hold-until" && argc == 4) {
        printStarted();
        while (access(argv[2], F_OK) != 0) {
            sleepMicroseconds(1'000);
        }
        exitWith(std::atoi(argv[3]));
    }
    usage();
}
