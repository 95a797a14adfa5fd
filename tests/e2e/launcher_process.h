#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How a process is started: the file, its argument vector, and the parts of
/// the process state that a test controls.
struct LaunchOptions {
    /// A path, or a bare name that is looked up in the PATH of `environment`.
    std::string program;
    /// The whole argument vector, element 0 included; empty starts the
    /// program with no arguments at all.
    std::vector<std::string> arguments;
    /// NAME=value settings over the test's own environment, from which every
    /// TALVEX_* variable and TMPDIR are removed first.
    std::vector<std::string> environment;
    /// Empty: the test's own working directory.
    std::filesystem::path workingDirectory;
    bool ignoreChildSignal = false;
    /// SIGINT ignored, as a shell leaves it for a background job.
    bool ignoreInterrupt = false;
    /// RLIMIT_FSIZE for the process; SIGXFSZ keeps its default action.
    std::optional<rlim_t> fileSizeLimit;
    /// RLIMIT_STACK for the process, in bytes.
    std::optional<rlim_t> stackLimit;
    /// Private user and mount namespaces, in which the process is root and
    /// may mount; its mounts vanish with it. Where the kernel refuses them
    /// the process ends at once with kNamespacesUnavailable and a line
    /// "harness: namespaces unavailable: ..." on standard error.
    bool privateNamespaces = false;
    /// With privateNamespaces: an empty file system mounted over /proc.
    bool hideProc = false;
    /// With privateNamespaces: an empty file system mounted noexec on each of
    /// these directories.
    std::vector<std::filesystem::path> noexecMounts;
    /// When the tests run as root: take CAP_DAC_OVERRIDE and
    /// CAP_DAC_READ_SEARCH out of the process's bounding set, so that file
    /// modes bind it as they bind ordinary users.
    bool withoutPermissionOverride = false;
    /// Standard input, output and error on a new pseudo-terminal (without
    /// echo) whose session and foreground process group the process leads.
    bool inTerminal = false;
};

inline constexpr int kNamespacesUnavailable = 77;

struct Outcome {
    int waitStatus = 0;
    std::string output;  // standard output, or everything the terminal showed
    std::string errors;  // standard error; empty with a terminal

    /// The exit status; -1 when a signal ended the process.
    int exitCode() const;
    /// The process asked for private namespaces and the kernel refused them.
    bool namespacesRefused() const;
};

/// A started process and the test's ends of its standard handles. Every
/// failure of the harness itself throws, so that the test fails with a reason.
class LauncherProcess {
  public:
    explicit LauncherProcess(const LaunchOptions& options);
    ~LauncherProcess();  // kills and reaps a process that finish() has not waited for
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    pid_t pid() const { return pid_; }

    /// The next line of standard output, without its line end.
    std::string readLine();

    /// Writes to the terminal, as if typed.
    void type(std::string_view text);

    /// The terminal's interrupt character (VINTR, normally Ctrl-C).
    char interruptCharacter() const;

    /// Sends SIGSTOP and returns once the process has stopped.
    void stop();

    /// Closes the terminal's master side, as a closed terminal window does:
    /// the kernel hangs the terminal up and sends SIGHUP.
    void hangUp();

    /// Reads standard output and error to their ends, then reaps the process.
    Outcome finish();

  private:
    /// Waits for output or error text and takes what is there; false after
    /// the timeout without any.
    bool pump(int timeoutMilliseconds);
    static void readAvailable(const pollfd& request, int& descriptor, std::string& into);

    pid_t pid_ = -1;
    int outputDescriptor_ = -1;
    int errorDescriptor_ = -1;
    int terminalDescriptor_ = -1;
    std::string output_;
    size_t linesConsumed_ = 0;  // offset in output_ of what readLine has returned
    std::string errors_;
    bool reaped_ = false;
};
