// Runs a program in a mount namespace of its own, with file systems mounted
// for a fault case, and reports what the program left behind in a directory
// whose mount only the namespace sees:
//
//   reliability_sandbox [--tmpfs DIR OPTIONS]... [--bind SOURCE TARGET]...
//                       [--report-left DIR FILE] -- PROGRAM ARGUMENTS...
//
// Without root, the mount namespace sits in a user namespace that maps the
// caller's own ids, so the program runs with the caller's rights and no
// capability. When the kernel refuses the namespaces or a mount, the sandbox
// prints "sandbox unavailable: ..." on standard error and exits with 77.
// Otherwise it exits with the program's status, or 128 + the signal that
// ended it; --report-left writes the paths below DIR, one a line, to FILE.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kUnavailable = 77;

struct Mount {
    std::string source;
    std::string target;
    std::string options;  // tmpfs options; empty for a bind mount
    bool tmpfs = false;
};

struct SandboxOptions {
    std::vector<Mount> mounts;
    std::string leftDirectory;
    std::string leftReport;
    std::vector<char*> program;
};

[[noreturn]] void unavailable(const std::string& what) {
    std::fprintf(stderr, "sandbox unavailable: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(kUnavailable);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: reliability_sandbox [--tmpfs DIR OPTIONS]... "
                 "[--bind SOURCE TARGET]... [--report-left DIR FILE] -- PROGRAM ARGS...\n");
    std::exit(2);
}

SandboxOptions parseOptions(int argc, char** argv) {
    SandboxOptions options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 3) {
        if (i + 2 >= argc) {
            usage();
        }
        std::string option = argv[i];
        if (option == "--tmpfs") {
            options.mounts.push_back({"tmpfs", argv[i + 1], argv[i + 2], true});
        } else if (option == "--bind") {
            options.mounts.push_back({argv[i + 1], argv[i + 2], "", false});
        } else if (option == "--report-left") {
            options.leftDirectory = argv[i + 1];
            options.leftReport = argv[i + 2];
        } else {
            usage();
        }
    }
    if (i + 1 >= argc) {
        usage();
    }
    options.program.assign(argv + i + 1, argv + argc);
    options.program.push_back(nullptr);
    return options;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    if (!file) {
        unavailable("writing " + path);
    }
}

void enterNamespaces() {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            unavailable("unshare(CLONE_NEWNS)");
        }
    } else {
        uid_t user = geteuid();
        gid_t group = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            unavailable("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        }
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1");
        writeFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
    }
    // Nothing mounted here may reach the rest of the system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        unavailable("making the mounts private");
    }
}

void makeMount(const Mount& wanted) {
    int result = wanted.tmpfs ? mount("tmpfs", wanted.target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                      wanted.options.c_str())
                              : mount(wanted.source.c_str(), wanted.target.c_str(), nullptr,
                                      MS_BIND, nullptr);
    if (result != 0) {
        unavailable("mounting " + wanted.source + " on " + wanted.target);
    }
}

void reportLeft(const std::string& directory, const std::string& report) {
    std::ofstream file(report);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(directory, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        file << fs::relative(it->path(), directory).string() << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    SandboxOptions options = parseOptions(argc, argv);
    enterNamespaces();
    for (const Mount& wanted : options.mounts) {
        makeMount(wanted);
    }

    pid_t child = fork();
    if (child == -1) {
        unavailable("fork");
    }
    if (child == 0) {
        execv(options.program[0], options.program.data());
        std::fprintf(stderr, "sandbox: exec %s: %s\n", options.program[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
    if (!options.leftReport.empty()) {
        reportLeft(options.leftDirectory, options.leftReport);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
