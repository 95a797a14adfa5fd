#include "run/windows/run_sequence_windows.h"

#include <stdio.h>
#include <stdlib.h>

#include "attached/compressed_stream.h"
#include "attached/compressed_variant.h"
#include "attached/directory_memo.h"
#include "char_text.h"
#include "naming/naming_windows.h"
#include "naming/spec_expansion.h"
#include "platform/win32_console.h"
#include "platform/win32_environment.h"
#include "platform/win32_identity.h"
#include "platform/win32_messages.h"
#include "platform/win32_modules.h"
#include "platform/win32_paths.h"
#include "platform/win32_process.h"
#include "run/fatal_stop.h"
#include "run/windows/cached_run_directory_windows.h"
#include "run/windows/child_process_windows.h"
#include "run/windows/cleanup_windows.h"
#include "run/windows/command_line.h"
#include "run/windows/messages.h"
#include "run/windows/package_settings_windows.h"
#include "run/windows/role_detection.h"
#include "run/windows/run_directory_windows.h"
#include "run/windows/run_state_windows.h"
#include "run/windows/stale_run_directories_windows.h"

WideChar runDirectory[kFullPathCapacity];
WideChar runDirectoryExtended[kExtendedPathCapacity];
std::atomic<win32::DirectoryLock> runDirectoryLock{nullptr};
WideChar applicationPath[kTargetPathCapacity];
std::atomic<bool> runDirectoryInUse{false};
std::atomic<bool> runEnding{false};
std::atomic<bool> childSharesConsoleEvents{false};
WideChar launcherModulePath[kLauncherModulePathCapacity];
WideChar childCommandLine[kChildCommandLineCapacity];
CompressedAttachedData compressedWalk;

namespace {

constexpr AsciiLiteral<WideChar, 21> kStartVariable("TALVEX_ONEFILE_START");
constexpr AsciiLiteral<WideChar, 23> kTimeMicrosecondsVariable("TALVEX_ONEFILE_TIME_US");
constexpr AsciiLiteral<WideChar, 22> kRandomVariable("TALVEX_ONEFILE_RANDOM");
constexpr AsciiLiteral<WideChar, 22> kParentVariable("TALVEX_ONEFILE_PARENT");
constexpr AsciiLiteral<WideChar, 25> kDirectoryVariable("TALVEX_ONEFILE_DIRECTORY");
constexpr AsciiLiteral<WideChar, 22> kOriginalArgv0Variable("TALVEX_ORIGINAL_ARGV0");
constexpr AsciiLiteral<WideChar, 29> kRunDirectoryVariable("TALVEX_ONEFILE_RUN_DIRECTORY");
constexpr AsciiLiteral<WideChar, sizeof kPerRunDirectorySpec> kPerRunSpec(kPerRunDirectorySpec);
constexpr size_t kNumberTextCapacity = 128;

WideChar launcherDirectory[kOwnPathCapacity];

// Every failure ends through exitAfterFailure: once the parent role has made
// the run directory, that removes it first.
[[noreturn]] void failWithLine(const char* line) {
    puts(line);
    exitAfterFailure(2);
}

[[noreturn]] void failWithSystemError(const char* message) {
    printWindowsError(message, win32::lastError());
    exitAfterFailure(2);
}

/// "%ld" of a process id, in the environment's character type.
void formatProcessId(unsigned long id, WideChar text[kNumberTextCapacity]) {
    char narrow[kNumberTextCapacity];
    snprintf(narrow, sizeof narrow, "%ld", static_cast<long>(id));
    for (size_t i = 0; i < kNumberTextCapacity; ++i) {
        text[i] = static_cast<WideChar>(narrow[i]);
        if (narrow[i] == 0) {
            break;
        }
    }
}

/// A fresh run: no identity value of an outer run survives, and every process
/// below this one finds it as their parent.
void resetEnvironmentForParent() {
    win32::setEnvironmentVariable(kStartVariable.text, nullptr);
    win32::setEnvironmentVariable(kTimeMicrosecondsVariable.text, nullptr);
    win32::setEnvironmentVariable(kRandomVariable.text, nullptr);
    WideChar processId[kNumberTextCapacity];
    formatProcessId(win32::currentProcessId(), processId);
    win32::setEnvironmentVariable(kParentVariable.text, processId);
}

void openAttachedData(const unsigned char* attachedData, size_t attachedDataLength) {
    if (!checkAttachedDataHeader(attachedData, attachedDataLength)) {
        failWithLine("Error, couldn't find attached data header.");
    }
    openCompressedStream(attachedData, attachedDataLength);
}

/// The child role: the first entry is the application DLL, loaded from the run
/// directory with its neighbours and run in this process. The module is never
/// unloaded.
int runApplicationDll(int argumentCount, WideChar** arguments,
                      const WindowsPackageSettings<WideChar>& settings) {
    if (applicationPath[0] == 0) {
        failWithLine("Error, attached data holds no entry.");
    }
    win32::addDllDirectory(runDirectory);
    win32::ModuleHandle module = win32::loadLibrary(applicationPath);
    if (module == nullptr) {
        win32::ErrorCode code = win32::lastError();
        const WideChar* missing =
            code == win32::kErrorModuleNotFound ? firstMissingModule(settings) : nullptr;
        if (missing != nullptr) {
            printWindowsErrorNaming("Error, load DLL:", missing, ", which it needs, was not found.",
                                    code, applicationPath);
        } else {
            printWindowsError("Error, load DLL.", code, applicationPath);
        }
        exitAfterFailure(2);
    }
    auto runCode = reinterpret_cast<RunCode>(win32::exportedFunction(module, "run_code"));
    if (runCode == nullptr) {
        failWithLine("Error, DLL entry point not found.");
    }
    return runCode(argumentCount, arguments, applicationPath);
}

/// The directory that holds the launcher, without a trailing backslash: a
/// launcher in a drive's root gives the drive alone ("C:").
void exportLauncherLocation(const WideChar* originalArgv0) {
    if (!copyText(launcherDirectory, kOwnPathCapacity, ownExecutablePath(false))) {
        fatalStop("the launcher's own path");
    }
    for (size_t i = textLength(launcherDirectory); i > 0; --i) {
        if (launcherDirectory[i - 1] == '\\') {
            launcherDirectory[i - 1] = 0;
            break;
        }
    }
    win32::setEnvironmentVariable(kDirectoryVariable.text, launcherDirectory);
    win32::setEnvironmentVariable(kOriginalArgv0Variable.text, originalArgv0);
}

void computeLauncherModulePath() {
    if (launcherModulePath[0] != 0) {
        return;
    }
    unsigned long length =
        win32::ownModuleFileName(launcherModulePath, kLauncherModulePathCapacity);
    // A cut path (the full capacity) would start some other file.
    if (length == 0 || length >= kLauncherModulePathCapacity) {
        fatalStopWithMessage("Error, couldn't read the launcher's own module path.");
    }
}

/// The user's arguments as the system splits the launcher's command line,
/// written back for the child with the module path as element 0.
void buildCommandLineForChild() {
    int count = 0;
    WideChar** arguments = win32::splitCommandLine(win32::commandLine(), &count);
    if (arguments == nullptr) {
        failWithSystemError("Error, couldn't split the command line.");
    }
    buildChildCommandLine(childCommandLine, launcherModulePath, arguments, count);
}

/// A program that the loader could not start for want of a DLL ends with a
/// status code and, at most, a dialog box; the launcher names the DLL.
void reportMissingModule(const WindowsPackageSettings<WideChar>& settings) {
    if (const WideChar* missing = firstMissingModule(settings); missing != nullptr) {
        win32::printWithWideText(
            "Error, the application could not start: '%ls', which it needs, was not found.\n",
            missing);
    }
}

/// Starts the child in a job that ends it, and whatever it starts, when the
/// launcher ends in any way, a TerminateProcess from outside included. It
/// starts suspended and joins the job before it runs a single instruction, so
/// nothing that it starts escapes. Without a job (none could be made, or the
/// system refuses to nest one in the launcher's own before Windows 8) the
/// child runs as it would have before.
win32::ProcessHandle startChildInJob(const WideChar* program, win32::JobHandle job) {
    win32::StandardHandles handles = win32::standardHandles();
    buildCommandLineForChild();
    win32::ProcessHandle process = nullptr;
    win32::ThreadHandle thread = nullptr;
    if (!win32::createProcess(program, childCommandLine, handles, job != nullptr, &process,
                              &thread)) {
        printWindowsError("Error, couldn't launch child", win32::lastError(), program);
        exitAfterFailure(2);
    }
    if (job != nullptr) {
        win32::assignProcessToJob(job, process);
        win32::resumeThread(thread);
    }
    win32::closeHandle(thread);
    return process;
}

/// The parent role after the walk: starts the child (the child role of this
/// executable, or the packaged program), sweeps (what killed launchers left,
/// or the package's other versions), waits for the child, cleans up and
/// gives back the child's exit code.
int superviseChild(const WideChar* originalArgv0, const WindowsPackageSettings<WideChar>& settings,
                   void (*sweep)()) {
    const bool startsProgram = settings.entryKind == kEntryExecutable;
    exportLauncherLocation(originalArgv0);
    computeLauncherModulePath();
    const WideChar* program = startsProgram ? applicationPath : launcherModulePath;
    const win32::JobHandle job = win32::createKillOnCloseJob();
    recordApplicationJob(job);
    win32::ProcessHandle process = startChildInJob(program, job);
    int exitStatus = 0;
    if (process != nullptr) {
        // Recorded before the sweep: a console event meanwhile ends the child.
        recordChildProcess(process);
        sweep();
        exitStatus = waitForChild(process);
    }
    // What the application started and left running may still use its
    // files: the run ends with the last of its processes.
    waitForApplicationJob(win32::kInfinite);
    if (startsProgram && static_cast<unsigned long>(static_cast<unsigned int>(exitStatus)) ==
                             win32::kStatusDllNotFound) {
        reportMissingModule(settings);
    }
    cleanupRun();
    return exitStatus;
}

/// The next name of a list of NUL-terminated names that ends with an empty
/// one, or null at its end or at the end of the field.
const WideChar* nextModuleName(const WindowsPackageSettings<WideChar>& settings,
                               const WideChar* name) {
    const WideChar* end = settings.externalModules + kExternalModulesCapacity;
    const WideChar* next = name + textLength(name) + 1;
    // A name without its NUL inside the field (a damaged record) ends the list.
    for (const WideChar* c = next; c < end; ++c) {
        if (*c == 0) {
            return c == next ? nullptr : next;
        }
    }
    return nullptr;
}

bool isCachedPackage(const WindowsPackageSettings<WideChar>& settings) {
    return settings.common.runDirectoryKind == kRunDirectoryCached;
}

/// The child role's run directory: the parent's, as the parent of a
/// persistent one names it in the environment (it may have fallen back to
/// a run directory of its own), or as the inherited run identity names it.
void nameParentsRunDirectory(const WideChar* spec, bool cached) {
    if (cached) {
        const unsigned long length = win32::getEnvironmentVariable(kRunDirectoryVariable.text,
                                                                   runDirectory, kFullPathCapacity);
        if (length >= kFullPathCapacity) {
            fatalStop("the run directory's path");
        }
        if (length > 0) {
            return;
        }
    }
    nameRunDirectory(spec);
}

/// The parent role's run directory, and the walk into it: a persistent run
/// directory that a run published is used as it is, and only the first
/// entry's name is read; a new one is unpacked and published. Sets
/// runDirectoryInUse for what this run must remove at its end.
CachedRunDirectory prepareRunDirectory(const WideChar* spec, bool cached) {
    const CachedRunDirectory cache =
        cached ? openCachedRunDirectory(spec) : CachedRunDirectory::Unusable;
    if (cache == CachedRunDirectory::Unusable) {
        makeRunDirectory(cached ? kPerRunSpec.text : spec);
    }
    // A published directory is never removed.
    runDirectoryInUse.store(cache != CachedRunDirectory::Ready);
    // From here on a failure leaves nothing behind.
    setFailureCleanup(cleanupAfterFailure);
    if (cache == CachedRunDirectory::Ready) {
        unpackAttachedData(compressedWalk, runDirectory, true, applicationPath);
    } else {
        // Made here and held: the walk never asks the system for it again.
        memoRemember(compressedWalk.createdDirectories, runDirectory);
        unpackAttachedData(compressedWalk, runDirectory, false, applicationPath);
    }
    closeCompressedStream();
    if (cache == CachedRunDirectory::Unpack) {
        publishCachedRunDirectory();
    }
    if (cached) {
        win32::setEnvironmentVariable(kRunDirectoryVariable.text, runDirectory);
    }
    return cache;
}

}  // namespace

const WideChar* firstMissingModule(const WindowsPackageSettings<WideChar>& settings) {
    const WideChar* name = settings.externalModules;
    if (name[0] == 0 || settings.externalModules[kExternalModulesCapacity - 1] != 0) {
        return nullptr;  // none recorded, or a damaged record
    }
    for (; name != nullptr; name = nextModuleName(settings, name)) {
        if (!win32::canLoadModule(name)) {
            return name;
        }
    }
    return nullptr;
}

int runLauncher(int argumentCount, WideChar** arguments,
                const WindowsPackageSettings<WideChar>& settings, const unsigned char* attachedData,
                size_t attachedDataLength) {
    static constexpr WideChar kEmpty[] = {0};
    win32::setDllDirectory(kEmpty);

    // A program entry runs as the child itself: no launcher process ever
    // plays the child role, whatever the environment says.
    const bool startsProgram = settings.entryKind == kEntryExecutable;
    const bool childRole = !startsProgram && isChildRole();
    const WideChar* spec = runDirectorySpecOf(settings.common);
    if (spec == nullptr) {
        fatalStopWithMessage("Error, the launcher's package settings are damaged.");
    }
    packageDigest = settings.common.attachedDataChecksum;
    const bool cached = isCachedPackage(settings);

    if (childRole) {
        // The parent's run directory; the child role makes, holds and
        // removes nothing.
        nameParentsRunDirectory(spec, cached);
        openAttachedData(attachedData, attachedDataLength);
        runDirectoryInUse.store(true);
        unpackAttachedData(compressedWalk, runDirectory, true, applicationPath);
        return runApplicationDll(argumentCount, arguments, settings);
    }

    resetEnvironmentForParent();
    childSharesConsoleEvents.store(settings.subsystem == kSubsystemConsole);
    if (!win32::addConsoleControlHandler(onConsoleControl)) {
        failWithLine("Error, failed to register signal handler.");
    }
    openAttachedData(attachedData, attachedDataLength);
    const CachedRunDirectory cache = prepareRunDirectory(spec, cached);
    if (startsProgram && applicationPath[0] == 0) {
        failWithLine("Error, attached data holds no entry.");
    }

    const WideChar* originalArgv0 =
        argumentCount > 0 && arguments[0] != nullptr ? arguments[0] : kEmpty;
    const bool sweepsVersions = cached && cache != CachedRunDirectory::Unusable;
    return superviseChild(originalArgv0, settings,
                          sweepsVersions ? sweepCachedVersions : sweepStaleRunDirectories);
}
