// A packed launcher needs nothing of the system it runs on: in a root that
// holds only it (and the kernel's /proc), it unpacks a static application,
// runs it, forwards a signal to it and removes its run directory. The root
// is entered in private user and mount namespaces; where the kernel refuses
// them, the test says so and skips.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "e2e_fixture.h"

namespace {

constexpr int kSkipStatus = 77;

void writeProcFile(const char* path, const std::string& text) {
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0 || write(descriptor, text.data(), text.size()) < 0) {
        dprintf(STDOUT_FILENO, "skip: cannot write %s: %s\n", path, strerror(errno));
        _exit(kSkipStatus);
    }
    close(descriptor);
}

/// In the forked child: enters the root and becomes the launcher there.
[[noreturn]] void runLauncherInRoot(const fs::path& root, int output) {
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        dprintf(STDOUT_FILENO, "skip: unshare: %s\n", strerror(errno));
        _exit(kSkipStatus);
    }
    writeProcFile("/proc/self/setgroups", "deny");
    writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    const std::string proc = (root / "proc").string();
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("/proc", proc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        chroot(root.c_str()) != 0 || chdir("/") != 0) {
        dprintf(STDOUT_FILENO, "skip: entering the root: %s\n", strerror(errno));
        _exit(kSkipStatus);
    }
    char program[] = "/launcher";
    char temporary[] = "TMPDIR=/tmp";
    char* argv[] = {program, nullptr};
    char* environment[] = {temporary, nullptr};
    execve(program, argv, environment);
    dprintf(STDOUT_FILENO, "execve: %s\n", strerror(errno));
    _exit(127);
}

std::string readLineFrom(int descriptor) {
    std::string line;
    char c = 0;
    while (read(descriptor, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

TEST_F(LauncherTest, RunsInARootThatHoldsNothingElse) {
    if (ONEFILE_E2E_SANITIZED) {
        GTEST_SKIP() << "sanitizer builds link the launcher with the system's C library";
    }
    const fs::path source = scratch() / "static-app";
    fs::create_directory(source);
    fs::copy_file(ONEFILE_E2E_STATIC_APP_PATH, source / "app");
    fs::permissions(source / "app", fs::perms(0755));
    const fs::path root = scratch() / "root";
    for (const char* directory : {"tmp", "proc"}) {
        fs::create_directories(root / directory);
    }
    runPacker({"build", "--entry", "app", source.string(), (root / "launcher").string()});

    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    const pid_t launcher = fork();
    ASSERT_NE(launcher, -1);
    if (launcher == 0) {
        runLauncherInRoot(root, pipe[1]);
    }
    close(pipe[1]);
    const std::string first = readLineFrom(pipe[0]);
    if (first.starts_with("skip: ")) {
        close(pipe[0]);
        waitpid(launcher, nullptr, 0);
        GTEST_SKIP() << "the kernel does not allow private namespaces here: " << first;
    }
    EXPECT_EQ(first, "ready");
    kill(launcher, SIGTERM);  // reaches the application as SIGINT
    const std::string second = readLineFrom(pipe[0]);
    close(pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    EXPECT_EQ(second, "interrupted");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
