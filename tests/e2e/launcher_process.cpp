/*
 * Starts a program as a child process in a state the test chooses, and collects its output and
 * wait status. The constructor prepares environment and arguments, forks with all signals held,
 * and the child sets itself up before exec. In the parent, readLine() and finish() both drive
 * pump(), which appends what has arrived to output_ and errors_ and sets a descriptor to -1 at its
 * end. finish() reads until both are -1 and then reaps the child, so calls that need the live
 * process must come before it. The destructor kills and reaps a child that was not finished.
 */
#include "launcher_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

extern char** environ;

namespace {

// Limits one wait in pump(), not the wait for a whole line: each arrival of data starts it afresh.
// kFinishTimeout covers all the reading in finish().
constexpr int kLineTimeoutMilliseconds = 30'000;
constexpr auto kFinishTimeout = std::chrono::seconds(60);

// Reads errno, so it must directly follow the call that failed.
std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

/// The test's environment without the launcher's own variables and TMPDIR,
/// then the given settings, which replace variables of the same name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& settings) {
    // Keeps the "=" in the name, so that "PATH=" does not match "PATHEXT=". Text without "=" gives
    // an empty name, as npos + 1 wraps to 0.
    auto settingName = [](std::string_view text) { return text.substr(0, text.find('=') + 1); };
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text = *entry;
        if (text.starts_with("TALVEX_") || text.starts_with("TMPDIR=")) {
            continue;
        }
        bool replaced = false;
        for (const std::string& setting : settings) {
            replaced = replaced || settingName(setting) == settingName(text);
        }
        if (!replaced) {
            result.emplace_back(text);
        }
    }
    // The filter above applies to inherited variables only, so a test can still pass its own
    // TMPDIR or TALVEX_ setting.
    result.insert(result.end(), settings.begin(), settings.end());
    return result;
}

// The pointers refer into the strings, so the vector must outlive them and stay unchanged. The
// closing null is the end mark exec needs; an empty vector yields that null alone.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

/// Holds every signal in this thread while it lives: a child forked
/// meanwhile starts with them held.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    // Restores the mask in the parent, also when the constructor throws. The child never gets
    // here, since it ends in exec or _exit, and so prepareChild clears the mask itself.
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

/// In the forked child: reports on the inherited standard error and ends.
[[noreturn]] void failInChild(const char* what) {
    // Looked up before the first write, which could change errno.
    const char* reason = strerrordesc_np(errno);
    for (const char* part : {"harness: ", what, ": ", reason, "\n"}) {
        ssize_t ignored = write(STDERR_FILENO, part, strlen(part));
        (void)ignored;
    }
    // _exit skips exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    _exit(127);
}

/// In the forked child: root of private user and mount namespaces.
void enterPrivateNamespaces(const LaunchOptions& options) {
    // Read before unshare: in the new user namespace the ids show as the overflow id until the
    // maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Differs from failInChild in status and prefix, which Outcome::namespacesRefused() checks
    // together; change them in both places.
    auto unavailable = [](const char* what) {
        const char* reason = strerrordesc_np(errno);
        for (const char* part : {"harness: namespaces unavailable: ", what, ": ", reason, "\n"}) {
            ssize_t ignored = write(STDERR_FILENO, part, strlen(part));
            (void)ignored;
        }
        _exit(kNamespacesUnavailable);
    };
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        unavailable("unshare");
    }
    // The order matters: without privileges the kernel accepts gid_map only after setgroups is
    // denied. For user 1000 the uid line reads "0 1000 1", which maps root inside to 1000 outside,
    // for one id.
    const std::string maps[][2] = {{"/proc/self/setgroups", "deny"},
                                   {"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"},
                                   {"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"}};
    for (const auto& [path, text] : maps) {
        const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (file == -1 || write(file, text.data(), text.size()) < 0) {
            unavailable(path.c_str());
        }
        close(file);
    }
    // Cuts mount propagation for the whole tree first, so that the mounts below stay within this
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        unavailable("mount");
    }
    // Must follow the writing of the id maps, which needs the real /proc.
    if (options.hideProc && mount("none", "/proc", "tmpfs", 0, "size=4k") != 0) {
        unavailable("mount over /proc");
    }
    for (const std::filesystem::path& directory : options.noexecMounts) {
        if (mount("none", directory.c_str(), "tmpfs", MS_NOEXEC, "size=16m") != 0) {
            unavailable("mount noexec");
        }
    }
}

/// In the forked child: the process state that the options ask for.
void prepareChild(const LaunchOptions& options) {
    if (options.privateNamespaces) {
        enterPrivateNamespaces(options);
    }
    // Comes after the mounts, so the path is resolved through them.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        failInChild("chdir");
    }
    // The test decides what the launcher inherits, whatever the test runner
    // inherited (a shell's background job has SIGINT and SIGQUIT ignored).
    // Every signal is held since the fork: one sent meanwhile waits for these
    // settings instead of meeting the runner's.
    signal(SIGCHLD, options.ignoreChildSignal ? SIG_IGN : SIG_DFL);
    // An ignored signal stays ignored across exec, which is how this setting reaches the program.
    signal(SIGINT, options.ignoreInterrupt ? SIG_IGN : SIG_DFL);
    for (int signalNumber : {SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
        signal(signalNumber, SIG_DFL);
    }
    sigset_t nothing;
    sigemptyset(&nothing);
    // The mask also survives exec; left as it is, the program would start with its signals
    // blocked.
    sigprocmask(SIG_SETMASK, &nothing, nullptr);
    // An unset option builds a limit of 0 that is never applied, because value is tested before
    // setrlimit. A set one becomes both soft and hard limit: 4096 gives {4096, 4096}.
    for (const auto& [resource, value] :
         {std::pair{RLIMIT_FSIZE, options.fileSizeLimit}, {RLIMIT_STACK, options.stackLimit}}) {
        rlimit limit{value.value_or(0), value.value_or(0)};
        if (value && setrlimit(resource, &limit) != 0) {
            failInChild("setrlimit");
        }
    }
    // Within private namespaces the process counts as root too, through the id map, so the drop
    // happens there as well.
    if (options.withoutPermissionOverride && geteuid() == 0) {
        // Root keeps its bounding set across exec; what is dropped here is gone.
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            // This leaves the child's present capabilities alone; it takes effect at exec, where
            // the bounding set masks what root is granted.
            if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
                failInChild("prctl(PR_CAPBSET_DROP)");
            }
        }
    }
    if (options.inTerminal) {
        termios settings{};
        if (tcgetattr(STDIN_FILENO, &settings) != 0) {
            failInChild("tcgetattr");
        }
        // With echo on, typed text would come back through the master side and mix with the
        // program's lines. ISIG is untouched, so the interrupt character still raises SIGINT.
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL | ECHOE | ECHOK | ECHONL);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) {
            failInChild("tcsetattr");
        }
    }
}

}  // namespace

int Outcome::exitCode() const {
    // Real statuses are 0 to 255, so -1 cannot be mistaken for one. A launcher that itself exits
    // with 137 gives 137; one killed by SIGKILL gives -1.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

bool Outcome::namespacesRefused() const {
    // The status alone could be the program's own, so the harness's prefix is required as well.
    return exitCode() == kNamespacesUnavailable &&
           errors.starts_with("harness: namespaces unavailable");
}

LauncherProcess::LauncherProcess(const LaunchOptions& options) {
    std::vector<std::string> environment = childEnvironment(options.environment);
    std::vector<char*> environmentPointers = pointersTo(environment);
    // Copied because exec takes pointers to writable characters. All four vectors are built before
    // the fork and live until exec.
    std::vector<std::string> arguments = options.arguments;
    std::vector<char*> argumentPointers = pointersTo(arguments);

    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    SignalsHeld held;
    if (options.inTerminal) {
        pid_ = forkpty(&terminalDescriptor_, nullptr, nullptr, nullptr);
        if (pid_ == -1) {
            throw systemError("forkpty");
        }
    } else {
        // The copies made by dup2 lose the close-on-exec flag, so just those reach the program. A
        // stray write end kept open would hold back the end of the stream.
        if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
            throw systemError("pipe2");
        }
        pid_ = fork();
        if (pid_ == -1) {
            throw systemError("fork");
        }
    }

    if (pid_ == 0) {
        if (!options.inTerminal) {
            int nullInput = open("/dev/null", O_RDONLY);
            if (nullInput == -1 || dup2(nullInput, STDIN_FILENO) == -1 ||
                dup2(outputPipe[1], STDOUT_FILENO) == -1 ||
                dup2(errorPipe[1], STDERR_FILENO) == -1) {
                failInChild("dup2");
            }
        }
        prepareChild(options);
        if (options.arguments.empty()) {
            // Takes the program as a path, without a search; a bare name is looked up in PATH only
            // in the other branch.
            execve(options.program.c_str(), argumentPointers.data(), environmentPointers.data());
        } else {
            environ = environmentPointers.data();  // execvp searches the child's PATH
            execvp(options.program.c_str(), argumentPointers.data());
        }
        failInChild("exec");
    }

    if (options.inTerminal) {
        // A duplicate of the master gives output its own descriptor: reading can close it at the
        // end while the terminal stays usable, and the destructor closes each one once.
        // errorDescriptor_ stays -1.
        outputDescriptor_ = fcntl(terminalDescriptor_, F_DUPFD_CLOEXEC, 0);
    } else {
        // The parent must drop its write ends, or reading would never meet the end and finish()
        // would run into its deadline.
        close(outputPipe[1]);
        close(errorPipe[1]);
        outputDescriptor_ = outputPipe[0];
        errorDescriptor_ = errorPipe[0];
    }
}

LauncherProcess::~LauncherProcess() {
    // A reaped pid may already belong to another process, and kill() with -1 or 0 would reach far
    // more than one.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
        }
    }
    for (int descriptor : {outputDescriptor_, errorDescriptor_, terminalDescriptor_}) {
        if (descriptor != -1) {
            close(descriptor);
        }
    }
}

// True also when only error text or the end of a stream came in, so callers must look at the
// buffers and descriptors again.
bool LauncherProcess::pump(int timeoutMilliseconds) {
    pollfd requests[2] = {{outputDescriptor_, POLLIN, 0}, {errorDescriptor_, POLLIN, 0}};
    int ready = poll(requests, 2, timeoutMilliseconds);  // closed ends (-1) are skipped
    if (ready == -1 && errno != EINTR) {
        throw systemError("poll");
    }
    if (ready <= 0) {
        return false;
    }
    readAvailable(requests[0], outputDescriptor_, output_);
    readAvailable(requests[1], errorDescriptor_, errors_);
    return true;
}

void LauncherProcess::readAvailable(const pollfd& request, int& descriptor, std::string& into) {
    // Without an event a read could block. A hang-up sets revents even though only POLLIN was
    // requested, so ends are noticed too.
    if (descriptor == -1 || request.revents == 0) {
        return;
    }
    char buffer[4096];
    // Takes at most one buffer; the rest makes the next poll return at once.
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count == -1 && errno == EINTR) {
        return;
    }
    // A terminal's master side reports EIO once every process has let go of it.
    if (count <= 0) {
        if (count == -1 && errno != EIO) {
            throw systemError("read");
        }
        close(descriptor);
        // The reference writes to the member itself, and -1 is the end mark that poll, readLine()
        // and finish() rely on.
        descriptor = -1;
        return;
    }
    into.append(buffer, static_cast<size_t>(count));
}

std::string LauncherProcess::readLine() {
    for (;;) {
        size_t end = output_.find('\n', linesConsumed_);
        if (end != std::string::npos) {
            std::string line = output_.substr(linesConsumed_, end - linesConsumed_);
            // Moves past the newline but leaves output_ whole, so finish() still returns lines
            // already read. With "ready 5\nex" the newline is at 7, the line is "ready 5" and the
            // offset becomes 8; "ex" waits for its own newline.
            linesConsumed_ = end + 1;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();  // the terminal turns "\n" into "\r\n"
            }
            return line;
        }
        if (outputDescriptor_ == -1) {
            throw std::runtime_error("output ended without a further line; it was:\n" + output_);
        }
        if (!pump(kLineTimeoutMilliseconds)) {
            throw std::runtime_error("no line within 30 s; output so far:\n" + output_);
        }
    }
}

void LauncherProcess::type(std::string_view text) {
    // Needs a process started with inTerminal; otherwise the descriptor is -1 and the write fails.
    if (write(terminalDescriptor_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw systemError("write to the terminal");
    }
}

char LauncherProcess::interruptCharacter() const {
    termios settings{};
    if (tcgetattr(terminalDescriptor_, &settings) != 0) {
        throw systemError("tcgetattr");
    }
    return static_cast<char>(settings.c_cc[VINTR]);
}

void LauncherProcess::stop() {
    if (kill(pid_, SIGSTOP) != 0) {
        throw systemError("kill(SIGSTOP)");
    }
    int status = 0;
    pid_t result = -1;
    do {
        // WUNTRACED lets the wait return for a stop; without it the call would block until the
        // process ended.
        result = waitpid(pid_, &status, WUNTRACED);
    } while (result == -1 && errno == EINTR);
    if (result != pid_ || !WIFSTOPPED(status)) {
        throw std::runtime_error("the process did not stop");
    }
}

// Both descriptors refer to the same master side, and the kernel hangs up only when the last is
// closed. finish() then has nothing to read and goes straight to waiting.
void LauncherProcess::hangUp() {
    for (int* descriptor : {&outputDescriptor_, &terminalDescriptor_}) {
        if (*descriptor != -1) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
}

Outcome LauncherProcess::finish() {
    auto deadline = std::chrono::steady_clock::now() + kFinishTimeout;
    // Reads before waiting, since a child blocked on a full pipe would never end. A stream ends
    // once all its holders have closed it, including processes the application left behind.
    while (outputDescriptor_ != -1 || errorDescriptor_ != -1) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("output still open after 60 s; it was:\n" + output_);
        }
        // Short waits let the deadline be checked about once a second; the result is ignored
        // because the loop tests the descriptors.
        pump(1000);
    }
    Outcome outcome;
    pid_t result = -1;
    do {
        result = waitpid(pid_, &outcome.waitStatus, 0);
    } while (result == -1 && errno == EINTR);
    if (result != pid_) {
        throw systemError("waitpid");
    }
    // Tells the destructor to leave the pid alone.
    reaped_ = true;
    outcome.output = output_;
    outcome.errors = errors_;
    return outcome;
}
