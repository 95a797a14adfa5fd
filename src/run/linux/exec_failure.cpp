/*
 * Builds the report of a failed exec piece by piece in one stack buffer, then sends it to standard
 * error. The error number comes in as an argument, so the probes for a likelier cause may
 * overwrite errno without changing what is reported.
 */
#include "run/linux/exec_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "run/linux/error_text.h"

namespace {

constexpr size_t kLineCapacity = 8192;

/// A line assembled in a stack buffer; what does not fit is left out.
struct Line {
    char text[kLineCapacity];
    size_t length = 0;

    // Control bytes become four characters, so a newline in a path appears as \x0a and cannot
    // split the line; bytes from 0x80 up pass unchanged. Both bounds keep length at 8191 or less,
    // which leaves room for the newline that write() appends.
    void add(const char* part) {
        for (; *part != 0 && length + 1 < sizeof text; ++part) {
            const auto byte = static_cast<unsigned char>(*part);
            if (byte < 0x20 || byte == 0x7F) {
                static constexpr char kHex[] = "0123456789abcdef";
                if (length + 5 >= sizeof text) {
                    break;
                }
                text[length++] = '\\';
                text[length++] = 'x';
                text[length++] = kHex[byte >> 4];
                text[length++] = kHex[byte & 15];
            } else {
                text[length++] = *part;
            }
        }
    }

    void write() {
        text[length++] = '\n';
        const char* at = text;
        // A short write continues with the rest; an error drops what remains.
        while (length > 0) {
            const ssize_t written = ::write(STDERR_FILENO, at, length);
            if (written <= 0) {
                return;
            }
            at += written;
            length -= static_cast<size_t>(written);
        }
    }
};

/// The interpreter that a script's "#!" line names, into interpreter; false
/// for a file that is no script.
bool interpreterOf(const char* path, char* interpreter, size_t capacity) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file == -1) {
        return false;
    }
    // Zero-filled and read one byte short, so the scans below always meet a terminating 0.
    char head[256] = {};
    const ssize_t count = read(file, head, sizeof head - 1);
    close(file);
    if (count < 2 || head[0] != '#' || head[1] != '!') {
        return false;
    }
    size_t at = 2;
    while (head[at] == ' ' || head[at] == '\t') {
        ++at;
    }
    size_t length = 0;
    // Stops at the first blank: "#!/usr/bin/env python3" gives "/usr/bin/env".
    while (head[at] != 0 && head[at] != ' ' && head[at] != '\t' && head[at] != '\n' &&
           length + 1 < capacity) {
        interpreter[length++] = head[at++];
    }
    interpreter[length] = 0;
    return length > 0;
}

bool onNoExecMount(int directory) {
    struct statvfs status {};
    return fstatvfs(directory, &status) == 0 && (status.f_flag & ST_NOEXEC) != 0;
}

}  // namespace

void reportFailedExec(const char* path, int error, int runDirectoryDescriptor) {
    Line line;
    line.add("Error, couldn't launch child (exec) '");
    line.add(path);
    line.add("': ");
    line.add(errorText(error));
    char interpreter[256];
    // A binary that exists but fails with ENOENT has no "#!", so its line ends after the error
    // text.
    if (error == ENOENT && access(path, F_OK) == 0 &&
        interpreterOf(path, interpreter, sizeof interpreter)) {
        line.add(" (the interpreter that its first line names, '");
        line.add(interpreter);
        line.add("', is missing)");
    } else if (error == EACCES && onNoExecMount(runDirectoryDescriptor)) {
        line.add(" (the run directory lies on a file system mounted noexec)");
    }
    line.write();
}
