/* Runs a program and reports its peak resident memory; onefile-bench starts
 * the packers and what they are compared with through it. A program that
 * onefile-bench started itself would count the benchmark's own resident
 * memory in its peak: a child started with vfork still uses its parent's
 * memory when it executes, and the kernel carries that memory's peak over
 * the exec. This program is small and static, so what it passes on is
 * small.
 *
 *   bench-peak-memory REPORT PROGRAM [ARGUMENT...]
 *
 * writes "peak_kib=N" and a newline to REPORT (ru_maxrss of the program)
 * and exits with the program's status, or 128 and the signal's number. */

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    pid_t child = vfork();
    if (child == -1) {
        return 2;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    if (wait4(child, &status, 0, &usage) != child) {
        return 2;
    }
    char text[64];
    int length = snprintf(text, sizeof text, "peak_kib=%ld\n", usage.ru_maxrss);
    int report = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (report == -1 || write(report, text, (size_t)length) != length || close(report) != 0) {
        return 2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
