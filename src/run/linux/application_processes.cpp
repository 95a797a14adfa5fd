#include "run/linux/application_processes.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_files.h"
#include "run/linux/run_state.h"

namespace {

constexpr size_t kProcessCapacity = 16384;
constexpr size_t kDescendantCapacity = 4096;

struct ProcessLink {
    pid_t process;
    pid_t parent;
    bool descendant;
};

ProcessLink processes[kProcessCapacity];
pid_t descendants[kDescendantCapacity];
alignas(8) unsigned char procEntries[8192];

/// "1234" as a number; 0 for anything that is not a process directory.
pid_t processIdOf(const char* name) {
    pid_t value = 0;
    for (; *name != 0; ++name) {
        if (*name < '0' || *name > '9' || value > 100'000'000) {
            return 0;
        }
        value = value * 10 + (*name - '0');
    }
    return value;
}

/// The parent of process, from /proc/<process>/stat: "pid (command) state
/// ppid ...", where the command may hold anything, parentheses included.
pid_t parentOf(pid_t process) {
    char path[32] = "/proc/";
    char digits[16];
    size_t count = 0;
    for (pid_t rest = process; rest > 0 && count < sizeof digits; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    size_t length = 6;
    while (count > 0) {
        path[length++] = digits[--count];
    }
    memcpy(path + length, "/stat", 6);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file == -1) {
        return 0;
    }
    char text[512];
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0) {
        return 0;
    }
    text[got] = 0;
    const char* end = strrchr(text, ')');
    if (end == nullptr || end[1] != ' ' || end[2] == 0 || end[3] != ' ') {
        return 0;
    }
    pid_t parent = 0;
    for (const char* digit = end + 4; *digit >= '0' && *digit <= '9'; ++digit) {
        parent = parent * 10 + (*digit - '0');
    }
    return parent;
}

/// Fills processes with every process and its parent; returns their count.
size_t listProcesses() {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc == -1) {
        return 0;
    }
    size_t count = 0;
    for (;;) {
        const ssize_t length = posix::readDirectory(proc, procEntries, sizeof procEntries);
        if (length <= 0) {
            break;
        }
        size_t offset = 0;
        posix::DirectoryEntry entry{};
        while (posix::nextDirectoryEntry(procEntries, static_cast<size_t>(length), offset, entry)) {
            const pid_t process = processIdOf(entry.name);
            if (process != 0 && count < kProcessCapacity) {
                processes[count++] = {process, parentOf(process), false};
            }
        }
    }
    close(proc);
    return count;
}

bool isKnownDescendant(pid_t process, size_t known) {
    for (size_t i = 0; i < known; ++i) {
        if (descendants[i] == process) {
            return true;
        }
    }
    return false;
}

/// Marks the launcher's descendants: its children, then their children, one
/// generation a pass, until a pass finds no more. Returns how many there are.
size_t markDescendants(size_t count) {
    const pid_t launcher = getpid();
    size_t known = 0;
    for (bool found = true; found && known < kDescendantCapacity;) {
        found = false;
        for (size_t i = 0; i < count && known < kDescendantCapacity; ++i) {
            ProcessLink& link = processes[i];
            if (!link.descendant &&
                (link.parent == launcher || isKnownDescendant(link.parent, known))) {
                link.descendant = true;
                descendants[known++] = link.process;
                found = true;
            }
        }
    }
    return known;
}

}  // namespace

void signalApplication(int signalNumber, int thenSignal) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int interruptedErrno = errno;
    const size_t count = listProcesses();
    const size_t known = markDescendants(count);
    const int signals[] = {signalNumber, thenSignal};
    for (const int signal : signals) {
        if (signal == 0) {
            continue;
        }
        for (size_t i = 0; i < known; ++i) {
            kill(descendants[i], signal);
        }
        // The entry is signalled even where /proc tells nothing.
        const pid_t entry = childPid;
        if (entry != 0 && count == 0) {
            kill(entry, signal);
        }
    }
    errno = interruptedErrno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void reapEndedChildren() {
    // Held from each reap to its record: a nested clean-up that reaped in
    // between would find no child left and clear childPid, and the entry's
    // status, reaped here, would then be taken for a descendant's and lost.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int interruptedErrno = errno;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            if (ended == childPid) {
                // In this order, so that a nested clean-up and the run
                // sequence's wait never see a reaped entry without its status.
                savedChildStatus = status;
                haveSavedChildStatus = 1;
                childPid = 0;
            }
            continue;
        }
        if (ended == -1 && errno == EINTR) {
            continue;
        }
        if (ended == -1 && errno == ECHILD) {
            childPid = 0;
            applicationRunning = 0;
        }
        break;
    }
    errno = interruptedErrno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}
