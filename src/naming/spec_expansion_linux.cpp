/*
 * Turns a run directory spec into a path on Linux. expandSpec passes the dialect to the shared
 * scanner, which looks up a closed placeholder in the table and calls its source to append to the
 * one output cursor. Some sources expand a further spec into that same cursor.
 */
#include <pwd.h>
#include <unistd.h>

#include <stdlib.h>

#include "naming/identity_linux.h"
#include "naming/naming_linux.h"
#include "naming/spec_expansion.h"

namespace {

bool appendTemporaryDirectory(SpecCursor<char>& out) {
    // An empty TMPDIR is honoured as set: the run directory then lands below "/".
    const char* value = getenv("TMPDIR");
    appendValue(out, value != nullptr ? value : "/tmp");
    return true;
}

bool appendProgram(SpecCursor<char>& out) {
    appendValue(out, ownExecutablePath());
    return true;
}

bool appendHome(SpecCursor<char>& out) {
    // A HOME that is set wins even when empty; the user database is asked only when it is unset.
    if (const char* value = getenv("HOME")) {
        appendValue(out, value);
        return true;
    }
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr) {
        return false;
    }
    appendValue(out, entry->pw_dir);
    return true;
}

bool appendCacheDirectory(SpecCursor<char>& out) {
    const char* value = getenv("XDG_CACHE_HOME");
    // An empty or relative value is passed over, as if it were unset.
    if (value != nullptr && value[0] == '/') {
        appendValue(out, value);
        return true;
    }
    // Expanded as a spec so that {HOME} loses its trailing slashes before the literal follows:
    // /home/u/ gives /home/u/.cache.
    return appendExpansion(out, "{HOME}/.cache");
}

constexpr Placeholder<char> kLinuxPlaceholders[] = {
    {"TEMP", true, appendTemporaryDirectory},
    {"PROGRAM", false, appendProgram},
    {"PROGRAM_BASE", false, appendProgramBase<char>},
    {"PROGRAM_DIR", false, appendProgramDirectory<char>},
    {"PID", false, appendProcessId},
    {"HOME", true, appendHome},
    {"CACHE_DIR", true, appendCacheDirectory},
    {"DIGEST", false, appendDigest<char>},
    {"RANDOM", false, appendRandomText},
    {"TIME_US", false, appendTimeMicroseconds},
    {"TIME", false, appendStartTime},
};

constexpr SpecDialect<char> kLinuxDialect{'/', ".bin", kLinuxPlaceholders};

}  // namespace

bool expandSpec(char* output, const char* spec, size_t capacity) {
    return expandSpecWith(kLinuxDialect, output, spec, capacity);
}
