/* The trivial application that the benchmark packs as the first entry: it
 * ends at once. When ONEFILE_BENCH_PARENT_MEMORY names a file, it first
 * copies its parent's /proc status there (for a launcher, the anonymous
 * memory after the walk, while it waits for its child), followed by the
 * parent's smaps_rollup (how much of the mapped launcher file the kernel
 * maps with huge pages).
 *
 * With the argument --wait-for-interrupt it writes "ready" to its standard
 * output instead and waits for a signal, whose default action ends it at
 * once: the application of the interrupt-to-exit measurement. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int copyFile(const char* from, FILE* report) {
    FILE* in = fopen(from, "r");
    if (in == NULL) {
        return 1;
    }
    char line[256];
    while (fgets(line, sizeof line, in) != NULL) {
        fputs(line, report);
    }
    fclose(in);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--wait-for-interrupt") == 0) {
        static const char ready[] = "ready\n";
        if (write(STDOUT_FILENO, ready, sizeof ready - 1) != (ssize_t)(sizeof ready - 1)) {
            return 1;
        }
        for (;;) {
            pause();
        }
    }
    const char* out = getenv("ONEFILE_BENCH_PARENT_MEMORY");
    if (out == NULL) {
        return 0;
    }
    FILE* report = fopen(out, "w");
    if (report == NULL) {
        return 1;
    }
    char path[64];
    int failed = 0;
    snprintf(path, sizeof path, "/proc/%d/status", (int)getppid());
    failed |= copyFile(path, report);
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)getppid());
    failed |= copyFile(path, report);
    return fclose(report) == 0 && !failed ? 0 : 1;
}
