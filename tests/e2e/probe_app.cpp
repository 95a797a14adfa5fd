// The packaged application of the end-to-end tests. Its arguments are a list
// of steps, run left to right, so each test states what the application does;
// with no steps at all it reports:
//
//   report ARGS...        print argv, the TALVEX_* variables and the own path (ends the list)
//   exit N                exit with status N
//   raise N               end by signal N (core dumps off, default action restored)
//   block-interrupts      block SIGINT, SIGQUIT and SIGTERM (await-signal takes them)
//   ignore-interrupt      ignore SIGINT
//   ready                 print "ready <pid>": the steps before it have taken effect
//   await-signal          wait for a blocked signal; print "signal <number> <kernel|user> <sender>"
//   read-line             wait for one line on standard input
//   count-pending         print "pending-sigint <0|1>"
//   sleep-forever         wait until a signal ends the process
//   symlink TARGET NAME   make NAME, in the application's directory, a link holding TARGET
//   locked-dir REL        make REL (and its parents) in the application's directory with a
//                         file inside, then take the write permission of REL away
//   dir-mode REL OCTAL    make REL (and its parents) with a file inside, then give REL the mode
//   deep-tree N NAME      make a chain of N directories, each named NAME, with a file at the
//                         bottom, one level at a time (no path could reach the bottom)
//   bind-mount SRC REL    bind-mount the directory SRC on REL, made in the application's
//                         directory (needs the right to mount)
//   swap-for-link TARGET  rename the application's directory away and put a link to TARGET
//                         in its place
//   ignored-signals       print "ignored <NAME>" for each of SIGINT, SIGQUIT, SIGHUP, SIGCHLD
//                         that the application inherited ignored
//   await-user-signal     block SIGUSR1, print "ready <pid>", wait for it, print
//                         "signal <number> <kernel|user> <sender>"
//   detach FILE           start a process that leaves the application (its parent ends at
//                         once), waits until the application has ended, then writes to FILE
//                         "present" or "gone" for the application's file and ends

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "probe: %s\n", what.c_str());
    std::exit(99);
}

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

fs::path ownDirectory() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

void report(int argc, char** argv) {
    printLine("argc=" + std::to_string(argc));
    for (int i = 0; i < argc; ++i) {
        printLine("argv[" + std::to_string(i) + "]=" + argv[i]);
    }
    for (const char* name :
         {"TALVEX_ONEFILE_PARENT", "TALVEX_ONEFILE_DIRECTORY", "TALVEX_ORIGINAL_ARGV0",
          "TALVEX_ONEFILE_START", "TALVEX_ONEFILE_TIME_US", "TALVEX_ONEFILE_RANDOM"}) {
        const char* value = std::getenv(name);
        printLine(value != nullptr ? std::string(name) + "=" + value
                                   : "unset " + std::string(name));
    }
    printLine("exe=" + fs::read_symlink("/proc/self/exe").string());
}

void awaitSignal() {
    sigset_t set = interruptSignals();
    siginfo_t info{};
    int signalNumber = sigwaitinfo(&set, &info);
    if (signalNumber == -1) {
        fail(std::string("sigwaitinfo: ") + std::strerror(errno));
    }
    printLine("signal " + std::to_string(signalNumber) + " " +
              (info.si_code == SI_KERNEL ? "kernel" : "user") + " " + std::to_string(info.si_pid));
}

void makeLockedDirectory(const std::string& relative) {
    fs::path directory = ownDirectory() / relative;
    fs::create_directories(directory);
    std::ofstream(directory / "inside") << "kept\n";
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
}

void makeDirectoryWithMode(const std::string& relative, const char* mode) {
    fs::path directory = ownDirectory() / relative;
    fs::create_directories(directory);
    std::ofstream(directory / "inside") << "kept\n";
    fs::permissions(directory, fs::perms(std::strtoul(mode, nullptr, 8)));
}

void makeDeepTree(long levels, const char* name) {
    int directory = open(ownDirectory().c_str(), O_RDONLY | O_DIRECTORY);
    for (long level = 0; level < levels; ++level) {
        if (directory == -1 || mkdirat(directory, name, 0700) != 0) {
            fail(std::string("deep-tree at level ") + std::to_string(level) + ": " +
                 std::strerror(errno));
        }
        const int next = openat(directory, name, O_RDONLY | O_DIRECTORY);
        close(directory);
        directory = next;
    }
    const int file = openat(directory, "bottom", O_WRONLY | O_CREAT, 0600);
    if (file == -1) {
        fail(std::string("deep-tree bottom: ") + std::strerror(errno));
    }
    close(file);
    close(directory);
}

void bindMount(const char* source, const std::string& relative) {
    fs::path target = ownDirectory() / relative;
    fs::create_directories(target);
    if (mount(source, target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        fail(std::string("bind-mount: ") + std::strerror(errno));
    }
}

void swapForLink(const char* target) {
    const fs::path directory = ownDirectory();
    fs::rename(directory, directory.string() + ".moved");
    fs::create_symlink(target, directory);
}

void awaitUserSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    printLine("ready " + std::to_string(getpid()));
    siginfo_t info{};
    if (sigwaitinfo(&set, &info) == -1) {
        fail(std::string("sigwaitinfo: ") + std::strerror(errno));
    }
    printLine("signal " + std::to_string(info.si_signo) + " " +
              (info.si_code == SI_KERNEL ? "kernel" : "user") + " " + std::to_string(info.si_pid));
}

/// A grandchild whose parent ends at once, as a daemon starts: it waits for
/// the application to end, then looks whether the application's files are
/// still there.
void detach(const std::string& report) {
    const pid_t application = getpid();
    const fs::path ownFile = fs::read_symlink("/proc/self/exe");
    const pid_t child = fork();
    if (child == -1) {
        fail("fork");
    }
    if (child > 0) {
        waitpid(child, nullptr, 0);
        return;
    }
    if (fork() != 0) {
        _exit(0);  // the grandchild goes on without a parent
    }
    prctl(PR_SET_PDEATHSIG, 0);
    while (kill(application, 0) == 0) {
        usleep(1000);
    }
    std::ofstream(report) << (fs::exists(ownFile) ? "present" : "gone");
    _exit(0);
}

void reportIgnoredSignals() {
    const struct {
        int number;
        const char* name;
    } signals[] = {
        {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGHUP, "SIGHUP"}, {SIGCHLD, "SIGCHLD"}};
    for (const auto& inherited : signals) {
        struct sigaction action {};
        sigaction(inherited.number, nullptr, &action);
        if (action.sa_handler == SIG_IGN) {
            printLine(std::string("ignored ") + inherited.name);
        }
    }
}

[[noreturn]] void raiseSignal(int signalNumber) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    fail("still alive after raise");
}

}  // namespace

int main(int argc, char** argv) {
    // No probe outlives its launcher, not even after a test that failed midway.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc <= 1) {
        report(argc, argv);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string_view step = argv[i];
        auto operand = [&]() -> const char* {
            if (i + 1 >= argc) {
                fail("step " + std::string(step) + " needs an operand");
            }
            return argv[++i];
        };
        if (step == "report") {
            report(argc, argv);
            return 0;
        } else if (step == "exit") {
            return std::atoi(operand());
        } else if (step == "raise") {
            raiseSignal(std::atoi(operand()));
        } else if (step == "block-interrupts") {
            sigset_t set = interruptSignals();
            sigprocmask(SIG_BLOCK, &set, nullptr);
        } else if (step == "ignore-interrupt") {
            signal(SIGINT, SIG_IGN);
        } else if (step == "ready") {
            printLine("ready " + std::to_string(getpid()));
        } else if (step == "await-signal") {
            awaitSignal();
        } else if (step == "read-line") {
            for (int c = std::getchar(); c != EOF && c != '\n';) {
                c = std::getchar();
            }
        } else if (step == "count-pending") {
            sigset_t pending;
            sigpending(&pending);
            printLine("pending-sigint " + std::to_string(sigismember(&pending, SIGINT)));
        } else if (step == "sleep-forever") {
            for (;;) {
                pause();
            }
        } else if (step == "symlink") {
            const char* target = operand();
            fs::create_symlink(target, ownDirectory() / operand());
        } else if (step == "locked-dir") {
            makeLockedDirectory(operand());
        } else if (step == "dir-mode") {
            const std::string relative = operand();
            makeDirectoryWithMode(relative, operand());
        } else if (step == "deep-tree") {
            const long levels = std::atol(operand());
            makeDeepTree(levels, operand());
        } else if (step == "bind-mount") {
            const char* source = operand();
            bindMount(source, operand());
        } else if (step == "swap-for-link") {
            swapForLink(operand());
        } else if (step == "ignored-signals") {
            reportIgnoredSignals();
        } else if (step == "await-user-signal") {
            awaitUserSignal();
        } else if (step == "detach") {
            detach(operand());
        } else {
            fail("unknown step " + std::string(step));
        }
    }
    return 0;
}
