// bench-compressed-walk: the compressed variant's walk on Linux, over the
// real file system, for timing against zstd and tar.
//
//   bench-compressed-walk [--discard] [--memory] BLOB [HOST_ROOT]
//
// BLOB is compressed attached data ("ZEY"...). It is mapped read-only, as a
// launcher's linked array is, and unpacked into HOST_ROOT/run (HOST_ROOT
// stands for the drive C:). --discard decodes and walks without creating or
// writing anything; --memory prints the anonymous resident memory at the end
// of the walk, while the decoder still holds its window.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "attached/compressed_stream.h"
#include "attached/compressed_variant.h"
#include "posix_win32.h"

namespace {

CompressedAttachedData attached;
WideChar applicationDllPath[kTargetPathCapacity];

long residentAnonymousKilobytes() {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long kilobytes = -1;
    while (fgets(line, sizeof line, status) != nullptr) {
        if (sscanf(line, "RssAnon: %ld", &kilobytes) == 1) {
            break;
        }
    }
    fclose(status);
    return kilobytes;
}

int usage() {
    fputs("usage: bench-compressed-walk [--discard] [--memory] BLOB [HOST_ROOT]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool discard = false;
    bool memory = false;
    int argument = 1;
    for (; argument < argc && argv[argument][0] == '-'; ++argument) {
        if (strcmp(argv[argument], "--discard") == 0) {
            discard = true;
        } else if (strcmp(argv[argument], "--memory") == 0) {
            memory = true;
        } else {
            return usage();
        }
    }
    if (argc - argument != (discard ? 1 : 2)) {
        return usage();
    }
    int file = open(argv[argument], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file == -1 || fstat(file, &status) == -1 || status.st_size == 0) {
        perror(argv[argument]);
        return 2;
    }
    size_t size = static_cast<size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    if (mapped == MAP_FAILED) {
        perror("mmap");
        return 2;
    }
    close(file);
    const auto* data = static_cast<const unsigned char*>(mapped);

    if (discard) {
        posix_win32::discardEverything();
    } else {
        posix_win32::mapDrive(argv[argument + 1]);
    }
    if (!checkAttachedDataHeader(data, size)) {
        puts("Error, couldn't find attached data header.");
        return 2;
    }
    openCompressedStream(data, size);
    unpackAttachedData(attached, u"C:\\run", false, applicationDllPath);
    if (memory) {
        printf("rss_anon_kb=%ld\n", residentAnonymousKilobytes());
    }
    closeCompressedStream();
    return 0;
}
