// The Linux launcher's run sequence: name the run directory, unpack the
// attached data into it, run the first entry as the child with the user's
// arguments, and leave no run directory behind.

#include <libgen.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "attached/stored_variant.h"
#include "naming/identity.h"
#include "naming/naming_linux.h"
#include "naming/spec_expansion.h"
#include "run/fatal_stop.h"
#include "run/linux/application_command_line.h"
#include "run/linux/application_start.h"
#include "run/linux/cached_run_directory.h"
#include "run/linux/cleanup.h"
#include "run/linux/exit_status.h"
#include "run/linux/messages.h"
#include "run/linux/package_settings_linux.h"
#include "run/linux/run_directory.h"
#include "run/linux/run_state.h"
#include "run/linux/run_timing.h"
#include "run/linux/signal_handling.h"
#include "run/linux/stale_run_directories.h"

namespace {

StoredAttachedData attachedData;
char launcherDirectory[kPathCapacity + 1];

void setEnvironmentNumber(const char* name, int64_t value) {
    char text[128];
    snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    setenv(name, text, 1);
}

void exportLauncherLocation(const char* originalArgv0) {
    const char* ownPath = ownExecutablePath();
    if (strlen(ownPath) + 1 > sizeof launcherDirectory) {
        fatalStop("the launcher's own path");
    }
    strcpy(launcherDirectory, ownPath);
    setenv("TALVEX_ONEFILE_DIRECTORY", dirname(launcherDirectory), 1);
    setenv("TALVEX_ORIGINAL_ARGV0", originalArgv0, 1);
}

bool isCachedPackage() {
    return linuxPackageSettings.common.runDirectoryKind == kRunDirectoryCached;
}

/// Unpacks with SIGXFSZ ignored, so that a file-size limit makes the write
/// fail with its own message instead of killing the launcher on the spot;
/// the application gets the disposition that the launcher found.
void unpackWithoutFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction inherited {};
    sigaction(SIGXFSZ, &ignore, &inherited);
    unpackAttachedData(attachedData, runDirectoryHandle.descriptor, runDirectory,
                       linuxPackageSettings.common.attachedDataChecksum, execTarget);
    sigaction(SIGXFSZ, &inherited, nullptr);
}

/// A launcher file shorter than the packer wrote it (a download cut short)
/// would crash when the walk reaches the missing bytes; it is told in one
/// line before anything is made.
void checkLauncherFileIsWhole() {
    const uint64_t packed = linuxPackageSettings.common.packedFileSize;
    struct stat status {};
    if (packed == 0 || stat(ownExecutablePath(), &status) != 0 ||
        static_cast<uint64_t>(status.st_size) >= packed) {
        return;
    }
    static char escaped[4 * kPathCapacity + 4];
    escapeControlCharacters(ownExecutablePath(), escaped, sizeof escaped);
    fprintf(stderr,
            "Error, the launcher file '%s' is cut short: it holds %llu bytes of the %llu it was "
            "packed with.\n",
            escaped, static_cast<unsigned long long>(status.st_size),
            static_cast<unsigned long long>(packed));
    exit(2);
}

/// Waits for the application: for the entry, whose status becomes the
/// launcher's, and then for every process that it left behind (the launcher
/// is their subreaper), so that the run directory outlives all of them.
/// Returns the exit status, or -1 after a wait error, when there is none.
int waitForApplication(pid_t entry) {
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended == entry) {
            savedChildStatus = status;
            haveSavedChildStatus = 1;
            childPid = 0;
            continue;
        }
        if (ended > 0 || errno == EINTR) {
            continue;  // a descendant, or a signal that ran the clean-up
        }
        if (errno == ECHILD) {
            // Everything has ended, reaped here or by the clean-up inside
            // the signal handler.
            childPid = 0;
            applicationRunning = 0;
            return exitStatusFromWaitStatus(haveSavedChildStatus ? savedChildStatus : 0);
        }
        return -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    startRunTiming();
    unsetenv(kStartVariable);
    unsetenv(kTimeMicrosecondsVariable);
    unsetenv(kRandomVariable);
    setEnvironmentNumber(kParentVariable, getpid());

    // Before anything is made: without /proc (or a whole launcher file) the
    // run could not end well, so it does not begin.
    ownExecutablePath();
    checkLauncherFileIsWhole();

    packageDigest = linuxPackageSettings.common.attachedDataChecksum;
    const char* spec = runDirectorySpecOf(linuxPackageSettings.common);
    if (spec == nullptr) {
        fatalStopWithMessage("Error, the launcher's package settings are damaged.");
    }
    if (!expandSpec(runDirectory, spec, sizeof runDirectory)) {
        fprintf(stderr, "Error, couldn't runtime expand spec '%s'.\n", spec);
        exit(2);
    }

    installSignalHandlers();
    // Descendants that the application leaves behind come to the launcher,
    // which then can signal them and wait for them. Linux 3.4; without it the
    // launcher still waits for what it can see.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    if (!checkAttachedDataHeader(attachedData, onefileAttachedData(),
                                 onefileAttachedDataLength())) {
        puts("Error, couldn't find attached data header.");
        exit(2);
    }
    // Made and marked in use with the signals held back, so that the
    // handler never sees a run directory that exists but is not marked.
    sigset_t launcherMask;
    holdHandledSignals(launcherMask);
    const CachedRunDirectory cache =
        isCachedPackage() ? openCachedRunDirectory(spec) : CachedRunDirectory::Unusable;
    if (cache == CachedRunDirectory::Unusable) {
        makeRunDirectory(isCachedPackage() ? kPerRunDirectorySpec : spec);
    }
    runDirectoryInUse = cache == CachedRunDirectory::Ready ? 0 : 1;
    setFailureCleanup(removeRunDirectory);
    sigprocmask(SIG_SETMASK, &launcherMask, nullptr);

    markRunTiming(RunMark::Unpacking);
    if (cache == CachedRunDirectory::Ready) {
        findFirstEntry(attachedData, runDirectory, execTarget);
    } else {
        unpackWithoutFileSizeSignal();
    }
    markRunTiming(RunMark::Unpacked);
    if (cache == CachedRunDirectory::Unpack) {
        holdHandledSignals(launcherMask);
        publishCachedRunDirectory();
        sigprocmask(SIG_SETMASK, &launcherMask, nullptr);
    }

    // With no argument vector at all, the application still gets its own
    // path as argv[0], and no null pointer is read.
    char* emptyArgv[] = {nullptr, nullptr};
    if (argc == 0 || argv[0] == nullptr) {
        argv = emptyArgv;
    }
    exportLauncherLocation(argv[0] != nullptr ? argv[0] : "");
    exportPackageEnvironment(linuxPackageSettings, runDirectory);
    char** applicationArgv = applicationArguments(linuxPackageSettings, argv, ownExecutablePath(),
                                                  execTarget, runDirectory);

    // A signal delivered as the child starts, before childPid is stored,
    // would find no child to shut down: it would remove the run directory
    // under an application that then runs on uninterrupted. The handled
    // signals wait until the child is recorded; the child restores the mask
    // before exec.
    holdHandledSignals(launcherMask);
    const pid_t child = startApplication(applicationArgv, launcherMask);
    if (child == -1) {
        int error = errno;
        sigprocmask(SIG_SETMASK, &launcherMask, nullptr);
        cleanupRun(false);
        printErrnoMessage("Error, couldn't launch child (fork)", error);
        exit(2);
    }
    childPid = child;
    applicationRunning = 1;
    entryProcessDescriptor = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    sigprocmask(SIG_SETMASK, &launcherMask, nullptr);

    // Once the application runs, what killed launchers left behind goes, or
    // for a persistent run directory, the package's other versions.
    if (isCachedPackage() && cache != CachedRunDirectory::Unusable) {
        sweepCachedVersions();
    } else {
        sweepStaleRunDirectories();
    }

    int result = waitForApplication(child);
    markRunTiming(RunMark::ChildEnded);
    cleanupRun(false);
    markRunTiming(RunMark::Removed);
    reportRunTiming();
    return result == -1 ? 2 : result;
}
