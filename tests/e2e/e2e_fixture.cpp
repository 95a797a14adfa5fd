/*
 * Gives launcher tests a scratch tree, launchers packed into it and ways to wait for a process to
 * reach a known state. SetUp makes the tree that the other fixture methods use, probeLauncher and
 * linkLauncher fill it through runPacker, and runOf only prepares options, which a test may change
 * before it starts the process. ProbeReport::parse turns the application's output back into
 * values. The waiting functions poll /proc through waitUntil and throw on timeout, so tests need
 * no guessed delays.
 */
#include "e2e_fixture.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto kStateTimeout = std::chrono::seconds(30);
constexpr auto kStatePollInterval = std::chrono::milliseconds(1);

// The condition is tested before the deadline, so a state already reached returns without a sleep.
// The steady clock keeps the limit right when the system time is changed.
void waitUntil(const std::function<bool()>& condition, const std::string& what) {
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("gave up waiting until " + what);
        }
        std::this_thread::sleep_for(kStatePollInterval);
    }
}

std::optional<pid_t> parentOf(const fs::path& statFile) {
    std::ifstream file(statFile);
    std::string text;
    std::getline(file, text);
    // "pid (command) state ppid ...": the command may hold blanks and parentheses.
    size_t commandEnd = text.rfind(')');
    if (commandEnd == std::string::npos) {
        return std::nullopt;
    }
    // For "12 (a (b) c) S 7 ..." the rest is " S 7 ...", which gives the state S and the parent 7.
    std::istringstream fields(text.substr(commandEnd + 1));
    std::string state;
    pid_t parent = 0;
    if (!(fields >> state >> parent)) {
        return std::nullopt;
    }
    return parent;
}

}  // namespace

ProbeReport ProbeReport::parse(const std::string& output) {
    ProbeReport report;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("argv[")) {
            // Cuts at the first "]=", so "argv[1]=--flag=x" gives "--flag=x" and an empty argument
            // stays in the list as an empty string. The order is that of the lines; the index is
            // not read.
            report.arguments.push_back(line.substr(line.find("]=") + 2));
        } else if (line.starts_with("TALVEX_")) {
            size_t equals = line.find('=');
            report.variables[line.substr(0, equals)] = line.substr(equals + 1);
        } else if (line.starts_with("exe=")) {
            report.executable = line.substr(4);
        }
    }
    return report;
}

// Keeps a variable that was not reported (nullopt) apart from one that was set to an empty string.
std::optional<std::string> ProbeReport::variable(const std::string& name) const {
    auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
}

void LauncherTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "onefile-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    // mkdtemp has replaced the X's in place. Setting the member only after success lets TearDown
    // take an empty path to mean that there is nothing to remove.
    scratch_ = pattern;
    fs::create_directory(temporaryDirectory());
    fs::create_directory(scratch_ / "bin");
}

void LauncherTest::TearDown() {
    if (scratch_.empty()) {
        return;
    }
    // Directories that a test made read-only must be writable again to go.
    std::error_code error;
    // Order matters: the owner's rights are added to a directory before increment() descends into
    // it, which would fail without them. Links are left out because permissions() follows them and
    // could change a directory outside the scratch tree.
    for (auto it = fs::recursive_directory_iterator(scratch_, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(scratch_, error);
}

std::vector<fs::path> LauncherTest::leftInTemporaryDirectory() const {
    std::vector<fs::path> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporaryDirectory())) {
        left.push_back(entry.path());
    }
    return left;
}

const fs::path& LauncherTest::probeLauncher() {
    if (probeLauncher_.empty()) {
        fs::path source = scratch_ / "app-source";
        fs::create_directory(source);
        fs::copy_file(ONEFILE_E2E_PROBE_PATH, source / "app");
        fs::permissions(source / "app", fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
        fs::path launcher = scratch_ / "bin" / "probe-launcher";
        runPacker(
            {"build", "--entry", "app", "--target", "linux", source.string(), launcher.string()});
        // Set only once the packer has succeeded, since a path here makes later calls skip the
        // packing.
        probeLauncher_ = launcher;
    }
    return probeLauncher_;
}

fs::path LauncherTest::linkLauncher(const std::string& name, const std::string& attachedData) {
    fs::path blob = scratch_ / (name + ".blob");
    // The temporary stream closes at the end of this statement, so all bytes are in the file
    // before the packer reads it. No trailer is added here; a caller that wants one uses
    // withTrailer.
    std::ofstream(blob, std::ios::binary) << attachedData;
    fs::path launcher = scratch_ / "bin" / name;
    runPacker({"link", "--target", "linux", blob.string(), launcher.string()});
    return launcher;
}

LaunchOptions LauncherTest::runOf(const fs::path& launcher,
                                  const std::vector<std::string>& arguments) {
    LaunchOptions options;
    options.program = launcher.string();
    options.arguments = {options.program};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {"TMPDIR=" + temporaryDirectory().string()};
    return options;
}

// The count leaves out the trailer's own eight bytes: 258 bytes of data (0x0102) are followed by
// 02 01 and six zero bytes.
std::string withTrailer(const std::string& bytes) {
    std::string result = bytes;
    uint64_t count = bytes.size();
    for (int i = 0; i < 8; ++i) {
        result += static_cast<char>((count >> (8 * i)) & 0xFF);
    }
    return result;
}

void runPacker(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    options.program = ONEFILE_E2E_PACKER_PATH;
    options.arguments = {options.program};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    if (!arguments.empty() && (arguments[0] == "build" || arguments[0] == "link")) {
        // Position 2 is just behind the program and the command: "build --entry app" becomes
        // "build --arch <architecture> --entry app".
        options.arguments.insert(options.arguments.begin() + 2,
                                 {"--arch", ONEFILE_E2E_ARCHITECTURE});
    }
    Outcome outcome = LauncherProcess(options).finish();
    if (outcome.exitCode() != 0) {
        throw std::runtime_error("onefile-pack failed: " + outcome.errors);
    }
}

std::optional<long> currentSystemCall(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = 0;
    if (!(file >> number)) {
        return std::nullopt;  // "running", or no such process
    }
    return number;
}

// A process that is running or gone has no current call and counts as not there yet, so one that
// has ended leads to the timeout, not to an early return.
void waitUntilInSystemCall(pid_t pid, std::initializer_list<long> calls) {
    waitUntil(
        [&] {
            std::optional<long> current = currentSystemCall(pid);
            return current && std::find(calls.begin(), calls.end(), *current) != calls.end();
        },
        "process " + std::to_string(pid) + " blocks in the expected system call");
}

void waitUntilSleeping(pid_t pid) {
    waitUntilInSystemCall(pid, {SYS_nanosleep, SYS_clock_nanosleep});
}

// SYS_poll does not exist on newer architectures such as 64-bit ARM, where the C library's poll()
// uses ppoll.
void waitUntilInGracePeriod(pid_t launcher) {
#ifdef SYS_poll
    waitUntilInSystemCall(launcher, {SYS_nanosleep, SYS_clock_nanosleep, SYS_poll, SYS_ppoll});
#else
    waitUntilInSystemCall(launcher, {SYS_nanosleep, SYS_clock_nanosleep, SYS_ppoll});
#endif
}

pid_t waitForChildOf(pid_t parent) {
    pid_t child = 0;
    waitUntil(
        [&] {
            std::error_code error;  // processes come and go while /proc is listed
            for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
                std::string name = entry.path().filename().string();
                // Only names made of digits are processes. One that ends between the listing and
                // the read gives no parent and is passed over.
                if (name.find_first_not_of("0123456789") == std::string::npos &&
                    parentOf(entry.path() / "stat") == parent) {
                    child = std::stoi(name);
                    return true;
                }
            }
            return false;
        },
        "process " + std::to_string(parent) + " has a child");
    return child;
}
