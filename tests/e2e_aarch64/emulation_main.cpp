// The end-to-end suite on the aarch64 launcher, on an x86-64 machine. Before
// any test runs, the test process enters private user and mount namespaces,
// mounts a binfmt_misc instance of its own and registers qemu-aarch64-static
// there for aarch64 ELF programs. Every process that the tests start inherits
// it: the launcher runs under qemu, and so does the application that the
// launcher execs, which qemu alone could not follow. The machine's own
// binfmt_misc is never touched. Where the kernel refuses any of this, or qemu
// is missing, the test program says why and ends with the status that CTest
// counts as a skip.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

/// The status that CTest counts as a skipped test (SKIP_RETURN_CODE).
constexpr int kSkipStatus = 77;

constexpr const char* kBinfmtDirectory = "/proc/sys/fs/binfmt_misc";

// The first 20 bytes of an aarch64 ELF program's header (64-bit,
// little-endian, current version, e_machine 183), with e_type matching both
// executables and position-independent ones.
constexpr const char* kAarch64Magic =
    R"(\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00)";
constexpr const char* kAarch64Mask =
    R"(\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff)";

std::string reasonOf(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

/// qemu-aarch64-static on PATH. Only a static qemu will do: with flag F the
/// kernel opens it once, here, and the empty-root test runs programs in a
/// root that holds no C library for a dynamic one.
std::optional<fs::path> findStaticQemu() {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const fs::path candidate =
            fs::path(directory.empty() ? "." : directory) / "qemu-aarch64-static";
        if (access(candidate.c_str(), X_OK) == 0) {
            return fs::absolute(candidate);
        }
    }
    return std::nullopt;
}

bool writeFile(const std::string& path, const std::string& text) {
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file == -1) {
        return false;
    }
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    return written;
}

/// Sets the emulation up for this process and all that it starts; the
/// reason it could not, or nothing.
std::optional<std::string> enterEmulation() {
    const std::optional<fs::path> qemu = findStaticQemu();
    if (!qemu) {
        return "qemu-aarch64-static is not on PATH (Debian's qemu-user-static)";
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Only a process with a single thread may enter a user namespace: this
    // runs before any test has started one.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return reasonOf("unshare");
    }
    for (const auto& [path, text] :
         {std::pair<std::string, std::string>{"/proc/self/setgroups", "deny"},
          {"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"},
          {"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"}}) {
        if (!writeFile(path, text)) {
            return reasonOf(path);
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return reasonOf("making the mounts private");
    }
    if (mount("binfmt_misc", kBinfmtDirectory, "binfmt_misc", 0, nullptr) != 0) {
        return reasonOf(std::string("mounting a binfmt_misc of its own on ") + kBinfmtDirectory);
    }
    // F: the kernel opens qemu now, so that it is found in any root later.
    // P: the application gets the argv[0] that the launcher gave it.
    const std::string registration = std::string(":qemu-aarch64:M::") + kAarch64Magic + ":" +
                                     kAarch64Mask + ":" + qemu->string() + ":FP";
    if (!writeFile(std::string(kBinfmtDirectory) + "/register", registration)) {
        return reasonOf("registering " + qemu->string() + " in binfmt_misc");
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no emulation.
    if (!GTEST_FLAG_GET(list_tests)) {
        if (const std::optional<std::string> problem = enterEmulation()) {
            std::fprintf(stderr, "skipped: aarch64 emulation is unavailable here: %s\n",
                         problem->c_str());
            return kSkipStatus;
        }
    }
    return RUN_ALL_TESTS();
}
