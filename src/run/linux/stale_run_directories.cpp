/*
 * Deletes directories left behind by dead runs, working through one directory's entries until a
 * removal count or a time budget is reached. Each entry passes a cheap test of its name first;
 * only then is it opened, checked for owner and mode, locked and removed. The stale-run sweep
 * supplies a name test based on the process id, while other callers of sweepDirectories bring
 * their own. runDirectoryHandle has to be filled in beforehand, since its name is what keeps the
 * current run's directory out of the sweep.
 */
#include "run/linux/stale_run_directories.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix_files.h"
#include "run/linux/run_directory.h"
#include "run/linux/run_state.h"

namespace {

constexpr int kMostRemovals = 16;
constexpr long kBudgetNanoseconds = 100'000'000;
constexpr const char* kPrefix = "onefile_";
constexpr size_t kTimeDigits = 6;
constexpr size_t kRandomLength = 11;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isRandomCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_';
}

/// The process id in a name of the built-in form
/// onefile_<pid>_<six digits>_<eleven characters>; 0 for any other name.
pid_t launcherOfName(const char* name) {
    const size_t prefixLength = strlen(kPrefix);
    if (strncmp(name, kPrefix, prefixLength) != 0) {
        return 0;
    }
    const char* at = name + prefixLength;
    long process = 0;
    // Stopping at 100'000'000 caps the value at 999'999'999, which fits a 32-bit pid_t; a further
    // digit then fails the test for the underscore.
    for (; isDigit(*at) && process < 100'000'000; ++at) {
        process = process * 10 + (*at - '0');
    }
    if (process == 0 || *at++ != '_') {
        return 0;
    }
    for (size_t i = 0; i < kTimeDigits; ++i) {
        // A name that ends early is caught here: its terminating zero is no digit, so nothing past
        // it is read.
        if (!isDigit(*at++)) {
            return 0;
        }
    }
    if (*at++ != '_') {
        return 0;
    }
    for (size_t i = 0; i < kRandomLength; ++i) {
        if (!isRandomCharacter(*at++)) {
            return 0;
        }
    }
    // The name must end here too: onefile_4321_123456_abcDEF-_012 gives 4321, and one more
    // character gives 0.
    return *at == 0 ? static_cast<pid_t>(process) : 0;
}

bool isAlive(pid_t process) {
    // Signal 0 only probes. An error other than ESRCH, such as EPERM for another user's process,
    // still means that the process exists.
    return kill(process, 0) == 0 || errno != ESRCH;
}

bool pastBudget(const timespec& start) {
    timespec current{};
    clock_gettime(CLOCK_MONOTONIC, &current);
    // The nanosecond difference may be negative: from 5 s 950'000'000 ns to 6 s 60'000'000 ns it
    // is 1'000'000'000 - 890'000'000 = 110'000'000, past the budget.
    const long long elapsed =
        (current.tv_sec - start.tv_sec) * 1'000'000'000LL + (current.tv_nsec - start.tv_nsec);
    return elapsed > kBudgetNanoseconds;
}

/// A run directory of the built-in form whose launcher is gone.
bool isStaleRunDirectory(const char* name) {
    const pid_t launcher = launcherOfName(name);
    return launcher != 0 && !isAlive(launcher);
}

/// Removes the directory name if no run holds it.
bool removeIfUnheld(int parent, const char* name,
                    void (*beforeRemoval)(int directory, const char* name)) {
    const int descriptor = posix::openDirectory(parent, name);
    if (descriptor == -1) {
        return false;
    }
    posix::FileStatus status{};
    RunDirectoryHandle stale{descriptor, parent, {}, 0, 0, 0};
    bool removed = false;
    // Owner and mode are read from the open descriptor, so they describe the very directory that
    // gets locked. LOCK_NB makes a directory held by a live run fail at once instead of stalling
    // the sweep.
    if (posix::statusOf(descriptor, "", status) == 0 && status.owner == geteuid() &&
        (status.mode & 077) == 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        posix::mountOf(descriptor, stale.mount) == 0) {
        strcpy(stale.name, name);
        stale.device = status.device;
        stale.inode = status.inode;
        sigset_t all;
        sigset_t previous;
        // Blocks signals so that no handler of the launcher interrupts this thread halfway through
        // the callback or the removal.
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous);
        if (beforeRemoval != nullptr) {
            beforeRemoval(descriptor, name);
        }
        removed = removeDirectoryTree(stale) == RemovalOutcome::Removed;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    // Closed only after the removal, because the lock lasts as long as the descriptor stays open.
    posix::closeDescriptor(descriptor);
    return removed;
}

}  // namespace

void sweepStaleRunDirectories() {
    if (launcherOfName(runDirectoryHandle.name) == 0) {
        return;  // a spec of the package's own: its names are not known here
    }
    sweepDirectories(runDirectoryHandle.parent, isStaleRunDirectory);
}

void sweepDirectories(int parent, bool (*isCandidate)(const char* name),
                      void (*beforeRemoval)(int directory, const char* name)) {
    // Opening "." anew gives the listing a read position of its own, leaving that of parent
    // untouched.
    const int listing = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing == -1) {
        return;  // an unreadable directory: nothing to sweep in it
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    alignas(8) unsigned char entries[8192];
    int removals = 0;
    for (;;) {
        const ssize_t length = posix::readDirectory(listing, entries, sizeof entries);
        if (length <= 0) {
            break;
        }
        size_t offset = 0;
        posix::DirectoryEntry entry{};
        while (posix::nextDirectoryEntry(entries, static_cast<size_t>(length), offset, entry)) {
            // Tested before each entry, not during a removal, so one large tree can overrun the
            // time budget.
            if (removals == kMostRemovals || pastBudget(start)) {
                close(listing);
                return;
            }
            // Some file systems report no entry type, so unknown ones go on to the later checks.
            // Only successful removals count towards the limit.
            if (strcmp(entry.name, runDirectoryHandle.name) != 0 &&
                (entry.type == posix::kDirectoryType || entry.type == posix::kUnknownType) &&
                isCandidate(entry.name) && removeIfUnheld(parent, entry.name, beforeRemoval)) {
                ++removals;
            }
        }
    }
    close(listing);
}
