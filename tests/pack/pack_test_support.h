#pragma once

// A scratch source tree and a way to run the packer binary on it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace packtest {

namespace fs = std::filesystem;

class ScratchTree {
  public:
    ScratchTree() {
        std::string pattern = fs::temp_directory_path() / "onefile-pack-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = pattern;
        fs::create_directory(source());
    }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;
    ~ScratchTree() {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    const fs::path& root() const { return root_; }
    fs::path source() const { return root_ / "src"; }
    fs::path out(const std::string& name = "out") const { return root_ / name; }

    /// A file below the source directory, parents created, with the given mode.
    void file(const std::string& name, const std::string& content,
              fs::perms mode = fs::perms(0644)) const {
        const fs::path path = source() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, mode);
    }

    void link(const std::string& name, const std::string& target) const {
        const fs::path path = source() / name;
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
    }

  private:
    fs::path root_;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Some megabytes of compressible text that is not one repeated pattern.
inline std::string bulkText(size_t megabytes) {
    std::string text;
    for (unsigned i = 0; text.size() < (megabytes << 20); ++i) {
        text += "line " + std::to_string(i * 2654435761u % 100003u) + "\n";
    }
    return text;
}

struct PackerRun {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs a program with its standard output and error captured in files below
/// scratch; with the given environment, or the test's own.
inline PackerRun runCaptured(const std::vector<std::string>& arguments, const fs::path& scratch,
                             char** environment = environ) {
    const fs::path outPath = scratch / "captured.out";
    const fs::path errPath = scratch / "captured.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    PackerRun run;
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

inline PackerRun runPacker(std::vector<std::string> arguments, const fs::path& scratch) {
    arguments.insert(arguments.begin(), ONEFILE_PACK_PATH);
    return runCaptured(arguments, scratch);
}

}  // namespace packtest
