/* The trivial application that the benchmark packs as the first entry: it
 * ends at once. When ONEFILE_BENCH_PARENT_MEMORY names a file, it first
 * copies its parent's anonymous resident memory there, which for a launcher
 * is the figure after the walk, while it waits for its child. */

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
    const char* out = getenv("ONEFILE_BENCH_PARENT_MEMORY");
    if (out == NULL) {
        return 0;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)getppid());
    FILE* status = fopen(path, "r");
    FILE* report = fopen(out, "w");
    if (status == NULL || report == NULL) {
        return 1;
    }
    char line[256];
    while (fgets(line, sizeof line, status) != NULL) {
        fputs(line, report);
    }
    fclose(status);
    return fclose(report) == 0 ? 0 : 1;
}
