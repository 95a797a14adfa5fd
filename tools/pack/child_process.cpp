/*
 * Starts a program with posix_spawnp and blocks until it ends, turning a failed start, a failed
 * wait or a death by signal into PackError.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "pack_error.h"

extern char** environ;

namespace pack {

int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so errno is not read here.
    const int spawnError = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (spawnError != 0) {
        throw PackError("cannot run '" + arguments[0] + "': " + errnoText(spawnError));
    }
    int status = 0;
    // EINTR means that a signal cut the wait short while the child remains, so wait again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw PackError("cannot wait for '" + arguments[0] + "': " + errnoText(errno));
        }
    }
    if (WIFSIGNALED(status)) {
        throw PackError("'" + arguments[0] + "' was killed by signal " +
                        std::to_string(WTERMSIG(status)));
    }
    return WEXITSTATUS(status);
}

}  // namespace pack
