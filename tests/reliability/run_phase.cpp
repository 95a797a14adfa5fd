#include "run_phase.h"

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto kSignalTakenTimeout = std::chrono::seconds(30);
constexpr auto kPendingPollInterval = std::chrono::microseconds(20);

std::string procPath(pid_t pid, const std::string& item) {
    return "/proc/" + std::to_string(pid) + "/" + item;
}

struct ProcessStatistics {
    char state = '?';
    unsigned long reapedChildFaults = 0;  // cminflt: minor faults of reaped children
};

ProcessStatistics statisticsOf(pid_t pid) {
    std::ifstream file(procPath(pid, "stat"));
    std::string text;
    std::getline(file, text);
    ProcessStatistics statistics;
    // "pid (command) state ppid pgrp session tty tpgid flags minflt cminflt ..."
    size_t commandEnd = text.rfind(')');
    if (commandEnd == std::string::npos) {
        statistics.state = 'X';  // gone altogether
        return statistics;
    }
    std::istringstream fields(text.substr(commandEnd + 1));
    long skipped = 0;
    fields >> statistics.state;
    for (int field = 0; field < 6; ++field) {  // ppid pgrp session tty tpgid flags
        fields >> skipped;
    }
    fields >> skipped >> statistics.reapedChildFaults;  // minflt cminflt
    return statistics;
}

/// The signal sets of /proc/<pid>/status whose names are given, joined.
unsigned long long signalSets(pid_t pid, std::initializer_list<std::string_view> names) {
    std::ifstream file(procPath(pid, "status"));
    unsigned long long joined = 0;
    for (std::string line; std::getline(file, line);) {
        for (std::string_view name : names) {
            if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
                joined |= std::stoull(line.substr(name.size() + 1), nullptr, 16);
            }
        }
    }
    return joined;
}

bool inSet(unsigned long long set, int signalNumber) {
    return (set >> (signalNumber - 1) & 1) != 0;
}

/// Whether pid catches signalNumber, or, for 0, every signal that the storm
/// sends: the launcher sets the handlers up one after another, and a signal
/// sent in between meets its default action.
bool catchesStormSignals(pid_t pid, int signalNumber) {
    const unsigned long long caught = signalSets(pid, {"SigCgt"});
    if (signalNumber != 0) {
        return inSet(caught, signalNumber);
    }
    for (int stormSignal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        if (!inSet(caught, stormSignal)) {
            return false;
        }
    }
    return true;
}

bool hasChild(pid_t pid) {
    std::ifstream file(procPath(pid, "task/" + std::to_string(pid) + "/children"));
    pid_t child = 0;
    return static_cast<bool>(file >> child);
}

}  // namespace

const char* phaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::Preparing:
            return "preparing";
        case RunPhase::Armed:
            return "armed";
        case RunPhase::Unpacking:
            return "unpacking";
        case RunPhase::ChildRunning:
            return "child running";
        case RunPhase::Ending:
            return "ending";
        case RunPhase::Ended:
            return "ended";
    }
    return "?";
}

RunPhaseObserver::RunPhaseObserver(const fs::path& temporaryDirectory)
    : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_ == -1 ||
        inotify_add_watch(inotify_, temporaryDirectory.c_str(), IN_CREATE) == -1) {
        throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
    }
}

RunPhaseObserver::~RunPhaseObserver() {
    close(inotify_);
}

void RunPhaseObserver::startRun() {
    runDirectoryMade();  // takes what earlier runs left queued
    runDirectoryMade_ = false;
}

bool RunPhaseObserver::runDirectoryMade() {
    alignas(inotify_event) char events[4096];
    while (read(inotify_, events, sizeof events) > 0) {
        runDirectoryMade_ = true;  // the only entry a run makes there
    }
    return runDirectoryMade_;
}

RunPhase RunPhaseObserver::observe(pid_t launcher, int signalNumber) {
    // Read from the earliest indicator to the latest, and take the latest
    // phase that any of them shows.
    RunPhase phase = RunPhase::Preparing;
    if (catchesStormSignals(launcher, signalNumber)) {
        phase = RunPhase::Armed;
    }
    if (runDirectoryMade()) {
        phase = std::max(phase, RunPhase::Unpacking);
    }
    if (hasChild(launcher)) {
        phase = std::max(phase, RunPhase::ChildRunning);
    }
    ProcessStatistics statistics = statisticsOf(launcher);
    if (statistics.reapedChildFaults > 0) {
        phase = std::max(phase, RunPhase::Ending);
    }
    if (statistics.state == 'Z' || statistics.state == 'X') {
        phase = RunPhase::Ended;
    }
    return phase;
}

void waitUntilSignalTaken(pid_t launcher, int signalNumber) {
    auto deadline = std::chrono::steady_clock::now() + kSignalTakenTimeout;
    for (;;) {
        char state = statisticsOf(launcher).state;
        if (state == 'Z' || state == 'X' ||
            !inSet(signalSets(launcher, {"SigPnd", "ShdPnd"}), signalNumber)) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the launcher left a signal pending for 30 s");
        }
        std::this_thread::sleep_for(kPendingPollInterval);
    }
}
