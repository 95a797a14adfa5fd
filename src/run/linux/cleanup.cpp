// Everything in this file runs inside the signal handler as well as in the
// run sequence, where the interrupted code may hold the heap or stdio locks.
// So it uses only async-signal-safe system calls (kill, waitpid, nanosleep,
// open, getdents64, lstat, unlink, rmdir, close, write) and stack buffers:
// no heap, no stdio, no directory streams.

#include "run/linux/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <errno.h>
#include <string.h>
#include <time.h>

#include "run/linux/error_text.h"
#include "run/linux/run_state.h"

namespace {

constexpr long kPollIntervalNanoseconds = 200'000'000;
constexpr time_t kGracePeriodSeconds = 5;
constexpr int kKernelGeneratedCode = SI_KERNEL;

enum class ChildPoll { Running, Ended };

// A getdents64 record: inode (8 bytes), offset (8), record length (2), type
// (1), then the name and its terminator.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kTypeAt = 18;
constexpr size_t kNameAt = 19;

void writeText(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

/// One WNOHANG wait for the recorded child. A reap is recorded in the order
/// status, flag, pid, so that a nested clean-up or the run sequence's wait
/// never sees a reaped child without its status.
ChildPoll pollChild() {
    for (;;) {
        pid_t child = childPid;
        if (child == 0) {
            return ChildPoll::Ended;  // a nested clean-up reaped it meanwhile
        }
        int status = 0;
        pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child) {
            savedChildStatus = status;
            haveSavedChildStatus = 1;
            childPid = 0;
            return ChildPoll::Ended;
        }
        if (result == 0) {
            return ChildPoll::Running;
        }
        if (errno == EINTR) {
            continue;  // repeats the same poll; no time is counted
        }
        if (errno == ECHILD) {
            childPid = 0;  // gone: no signal may reach its reused id
            return ChildPoll::Ended;
        }
        writeText("waitpid: ");
        writeText(errorText(errno));
        writeText("\n");
        kill(child, SIGKILL);
        return ChildPoll::Ended;
    }
}

/// Gives a running child the grace period, counted in requested sleeps so that
/// a signal cannot stretch it, then kills it.
void shutDownChild(bool forwardInterrupt) {
    pid_t child = childPid;
    if (forwardInterrupt && child != 0) {
        kill(child, SIGINT);
    }
    if (pollChild() == ChildPoll::Ended) {
        return;
    }
    timespec elapsed{0, 0};
    const timespec interval{0, kPollIntervalNanoseconds};
    while (elapsed.tv_sec < kGracePeriodSeconds) {
        if (pollChild() == ChildPoll::Ended) {
            return;
        }
        nanosleep(&interval, nullptr);  // cut short by a signal, it still counts in full
        elapsed.tv_nsec += kPollIntervalNanoseconds;
        if (elapsed.tv_nsec >= 1'000'000'000) {
            elapsed.tv_sec += 1;
            elapsed.tv_nsec -= 1'000'000'000;
        }
    }
    child = childPid;
    if (child != 0) {
        kill(child, SIGKILL);  // the run sequence's wait reaps it
    }
}

/// Removes the directory named by path[0, length) and its entries. path is one
/// buffer shared down the recursion; each level appends its entry names and
/// restores the terminator before it returns.
int removeTreeAt(char (&path)[kPathCapacity], size_t length) {
    int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory == -1) {
        return -1;  // may be gone already: nothing changes
    }
    alignas(8) char entries[1024];
    for (;;) {
        // The raw call: the C libraries disagree on the wrapper's types.
        long count = syscall(SYS_getdents64, directory, entries, sizeof entries);
        if (count <= 0) {
            break;
        }
        for (long offset = 0; offset < count;) {
            const char* record = entries + offset;
            unsigned short recordLength = 0;
            memcpy(&recordLength, record + kRecordLengthAt, sizeof recordLength);
            const unsigned char type = static_cast<unsigned char>(record[kTypeAt]);
            offset += recordLength;
            const char* name = record + kNameAt;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
                continue;
            }
            size_t nameLength = strlen(name);
            if (length + 1 + nameLength + 1 > kPathCapacity) {
                close(directory);
                path[length] = 0;
                return -1;
            }
            path[length] = '/';
            memcpy(path + length + 1, name, nameLength + 1);
            // The type that the directory records spares an lstat per entry;
            // only file systems that leave it unknown need the call. Nothing
            // else changes: where lstat would fail, the unlink or the open of
            // the removal fails the same way and gives the same -1.
            bool isDirectory = type == DT_DIR;
            int result = 0;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                result = lstat(path, &status);
                isDirectory = S_ISDIR(status.st_mode);
            }
            if (result == 0) {
                result = isDirectory ? removeTreeAt(path, length + 1 + nameLength) : unlink(path);
            }
            if (result != 0) {
                close(directory);
                path[length] = 0;
                return result;
            }
        }
    }
    close(directory);
    path[length] = 0;
    rmdir(path);  // may fail when the child added an entry meanwhile; ignored
    return 0;
}

}  // namespace

int removeDirectoryTree(const char* path) {
    // Each invocation owns its buffers, so a removal nested in a signal does
    // not disturb the one that it interrupted.
    char buffer[kPathCapacity];
    size_t length = strlen(path);
    if (length + 1 > kPathCapacity) {
        return -1;
    }
    memcpy(buffer, path, length + 1);
    return removeTreeAt(buffer, length);
}

void cleanupRun(bool forwardInterrupt) {
    if (childPid != 0) {
        shutDownChild(forwardInterrupt);
    }
    if (runDirectoryInUse) {
        removeDirectoryTree(runDirectory);
    }
}

void onTerminationSignal(int, siginfo_t* info, void*) {
    // The interrupted code may be about to read errno after a failed call.
    int interruptedErrno = errno;
    cleanupRun(info->si_code != kKernelGeneratedCode);
    errno = interruptedErrno;
}
