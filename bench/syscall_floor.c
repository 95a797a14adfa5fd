/* The syscall floor: the least that unpacking a known tree, starting its
 * application and removing the tree again can cost, one system call at a
 * time. It knows every name, size and offset in advance (a manifest that the
 * benchmark writes) and copies from one file that holds every file's bytes,
 * so it parses nothing and looks nothing up:
 *
 *   bench-syscall-floor MANIFEST BYTES DIRECTORY [sendfile|write|copy]
 *
 * It makes DIRECTORY/floor-<pid>, creates every entry relative to directory
 * descriptors (mkdirat; openat, the bytes, close; symlinkat), starts the
 * first file with vfork and execv and waits for it, then removes every entry
 * with unlinkat relative to directory descriptors, from the manifest rather
 * than by reading the directories. The bytes go by sendfile from BYTES (the
 * default: the fastest of the three on tmpfs and ext4 here), by write from
 * a mapping of BYTES, or by copy_file_range, which falls back to sendfile
 * where the kernel refuses a copy across file systems (EXDEV).
 *
 * Manifest lines, fields separated by tabs, parents listed before what they
 * hold:
 *   d  PATH
 *   f  OFFSET  SIZE  MODE(octal)  PATH      the first f line is the application
 *   l  PATH    TARGET
 * Linked statically, as the launcher is. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kMaxDepth = 64, kNameCapacity = 256, kPathCapacity = 4096 };
enum CopyMethod { kWrite, kSendfile, kCopyFileRange };

struct Entry {
    char kind;
    uint64_t offset;
    uint64_t size;
    mode_t mode;
    const char* path;  // relative, without a leading slash
    size_t pathLength;
    const char* linkTarget;
};

/* The directories open along the current path: level 0 is the run
 * directory, level k the first k components of currentPath. */
static int openDirectories[kMaxDepth + 1];
static size_t levelEnds[kMaxDepth + 1];
static size_t openLevels;
static char currentPath[kPathCapacity];

static void fail(const char* what, const char* path) {
    fprintf(stderr, "bench-syscall-floor: %s %s: %s\n", what, path, strerror(errno));
    exit(2);
}

static size_t parentLength(const struct Entry* entry) {
    const char* slash = memrchr(entry->path, '/', entry->pathLength);
    return slash == NULL ? 0 : (size_t)(slash - entry->path);
}

static const char* baseName(const struct Entry* entry) {
    return entry->path + (parentLength(entry) == 0 ? 0 : parentLength(entry) + 1);
}

/* Leaves the open directories at the entry's parent: closes what the path
 * does not share with the last one, opens the rest. Returns its descriptor. */
static int enterParent(const struct Entry* entry) {
    const size_t parent = parentLength(entry);
    size_t keep = 0;
    while (keep + 1 < openLevels) {
        const size_t end = levelEnds[keep + 1];
        if (end > parent || memcmp(currentPath, entry->path, end) != 0 ||
            (end < parent && entry->path[end] != '/')) {
            break;
        }
        ++keep;
    }
    while (openLevels > keep + 1) {
        close(openDirectories[--openLevels]);
    }
    size_t start = levelEnds[keep] == 0 ? 0 : levelEnds[keep] + 1;
    while (start < parent) {
        const char* slash = memchr(entry->path + start, '/', parent - start);
        const size_t end = slash == NULL ? parent : (size_t)(slash - entry->path);
        char name[kNameCapacity];
        memcpy(name, entry->path + start, end - start);
        name[end - start] = 0;
        const int directory = openat(openDirectories[openLevels - 1], name,
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (directory == -1 || openLevels > kMaxDepth) {
            fail("cannot open", entry->path);
        }
        memcpy(currentPath, entry->path, end);
        levelEnds[openLevels] = end;
        openDirectories[openLevels++] = directory;
        start = end + 1;
    }
    return openDirectories[openLevels - 1];
}

static void copyBytes(int out, const struct Entry* entry, enum CopyMethod* method, int bytesFile,
                      const char* bytes) {
    uint64_t done = 0;
    while (done < entry->size) {
        const size_t rest = (size_t)(entry->size - done);
        ssize_t copied = 0;
        off_t from = (off_t)(entry->offset + done);
        if (*method == kWrite) {
            copied = write(out, bytes + entry->offset + done, rest);
        } else if (*method == kSendfile) {
            copied = sendfile(out, bytesFile, &from, rest);
        } else {
            copied = copy_file_range(bytesFile, &from, out, NULL, rest, 0);
            if (copied == -1 && errno == EXDEV) {
                *method = kSendfile;
                continue;
            }
        }
        if (copied <= 0) {
            fail("cannot write", entry->path);
        }
        done += (uint64_t)copied;
    }
}

static void create(const struct Entry* entry, enum CopyMethod* method, int bytesFile,
                   const char* bytes) {
    const int parent = enterParent(entry);
    const char* name = baseName(entry);
    if (entry->kind == 'd') {
        if (mkdirat(parent, name, 0755) != 0) {
            fail("cannot make", entry->path);
        }
    } else if (entry->kind == 'l') {
        if (symlinkat(entry->linkTarget, parent, name) != 0) {
            fail("cannot link", entry->path);
        }
    } else {
        const int out =
            openat(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry->mode);
        if (out == -1) {
            fail("cannot create", entry->path);
        }
        copyBytes(out, entry, method, bytesFile, bytes);
        if (close(out) != 0) {
            fail("cannot close", entry->path);
        }
    }
}

static void removeEntry(const struct Entry* entry) {
    const int parent = enterParent(entry);
    if (unlinkat(parent, baseName(entry), entry->kind == 'd' ? AT_REMOVEDIR : 0) != 0) {
        fail("cannot remove", entry->path);
    }
}

/* Splits the manifest in place into entries; the text stays alive. */
static struct Entry* parseManifest(char* text, size_t length, size_t* count) {
    size_t lines = 0;
    for (size_t i = 0; i < length; ++i) {
        lines += text[i] == '\n';
    }
    struct Entry* entries = calloc(lines + 1, sizeof *entries);
    if (entries == NULL) {
        fail("out of memory for", "the manifest");
    }
    size_t used = 0;
    char* cursor = text;
    char* end = text + length;
    while (cursor < end) {
        char* newline = memchr(cursor, '\n', (size_t)(end - cursor));
        if (newline == NULL) {
            break;
        }
        *newline = 0;
        char* fields[5] = {0};
        size_t fieldCount = 0;
        for (char* field = cursor; field != NULL && fieldCount < 5;) {
            fields[fieldCount++] = field;
            char* tab = strchr(field, '\t');
            if (tab != NULL) {
                *tab = 0;
                field = tab + 1;
            } else {
                field = NULL;
            }
        }
        struct Entry* entry = &entries[used];
        entry->kind = fields[0][0];
        if (entry->kind == 'd' && fieldCount == 2) {
            entry->path = fields[1];
        } else if (entry->kind == 'l' && fieldCount == 3) {
            entry->path = fields[1];
            entry->linkTarget = fields[2];
        } else if (entry->kind == 'f' && fieldCount == 5) {
            entry->offset = strtoull(fields[1], NULL, 10);
            entry->size = strtoull(fields[2], NULL, 10);
            entry->mode = (mode_t)strtoul(fields[3], NULL, 8);
            entry->path = fields[4];
        } else {
            errno = EINVAL;
            fail("cannot read the manifest line of", fields[0]);
        }
        entry->pathLength = strlen(entry->path);
        ++used;
        cursor = newline + 1;
    }
    *count = used;
    return entries;
}

static char* readWhole(const char* path, size_t* length) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (file == -1 || fstat(file, &status) != 0) {
        fail("cannot open", path);
    }
    char* text = malloc((size_t)status.st_size + 1);
    size_t done = 0;
    while (text != NULL && done < (size_t)status.st_size) {
        const ssize_t got = read(file, text + done, (size_t)status.st_size - done);
        if (got <= 0) {
            fail("cannot read", path);
        }
        done += (size_t)got;
    }
    close(file);
    if (text == NULL) {
        fail("out of memory for", path);
    }
    *length = done;
    return text;
}

static int runApplication(const char* path) {
    char* arguments[] = {(char*)path, NULL};
    const pid_t child = vfork();
    if (child == -1) {
        fail("cannot start", path);
    }
    if (child == 0) {
        execv(path, arguments);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        fail("cannot wait for", path);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        fprintf(stderr,
                "usage: bench-syscall-floor MANIFEST BYTES DIRECTORY [sendfile|write|copy]\n");
        return 2;
    }
    enum CopyMethod method = kSendfile;
    if (argc == 5) {
        method = strcmp(argv[4], "write") == 0  ? kWrite
                 : strcmp(argv[4], "copy") == 0 ? kCopyFileRange
                                                : kSendfile;
    }
    size_t manifestLength = 0;
    char* manifest = readWhole(argv[1], &manifestLength);
    size_t count = 0;
    const struct Entry* entries = parseManifest(manifest, manifestLength, &count);

    const int bytesFile = open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat bytesStatus;
    if (bytesFile == -1 || fstat(bytesFile, &bytesStatus) != 0) {
        fail("cannot open", argv[2]);
    }
    const char* bytes = NULL;
    if (method == kWrite && bytesStatus.st_size > 0) {
        bytes = mmap(NULL, (size_t)bytesStatus.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                     bytesFile, 0);
        if (bytes == MAP_FAILED) {
            fail("cannot map", argv[2]);
        }
    }

    char runDirectory[kPathCapacity];
    snprintf(runDirectory, sizeof runDirectory, "%s/floor-%d", argv[3], (int)getpid());
    if (mkdir(runDirectory, 0700) != 0) {
        fail("cannot make", runDirectory);
    }
    openDirectories[0] = open(runDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (openDirectories[0] == -1) {
        fail("cannot open", runDirectory);
    }
    levelEnds[0] = 0;
    openLevels = 1;

    const struct Entry* application = NULL;
    for (size_t i = 0; i < count; ++i) {
        create(&entries[i], &method, bytesFile, bytes);
        if (application == NULL && entries[i].kind == 'f') {
            application = &entries[i];
        }
    }
    int status = 0;
    if (application != NULL) {
        char path[2 * kPathCapacity];
        if ((size_t)snprintf(path, sizeof path, "%s/%s", runDirectory, application->path) >=
            sizeof path) {
            errno = ENAMETOOLONG;
            fail("cannot start", application->path);
        }
        status = runApplication(path);
    }
    for (size_t i = count; i > 0; --i) {
        removeEntry(&entries[i - 1]);
    }
    while (openLevels > 0) {
        close(openDirectories[--openLevels]);
    }
    if (rmdir(runDirectory) != 0) {
        fail("cannot remove", runDirectory);
    }
    return status;
}
