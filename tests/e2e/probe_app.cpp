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

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
        } else {
            fail("unknown step " + std::string(step));
        }
    }
    return 0;
}
