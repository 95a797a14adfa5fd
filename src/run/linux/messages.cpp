/*
 * Writes the launcher's error lines to standard error; the fail functions then leave through
 * exitAfterFailure(2). Names and paths first pass through escapeControlCharacters into static
 * buffers, so holding the escaped text takes neither heap nor much stack.
 */
#include "run/linux/messages.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "run/fatal_stop.h"

namespace {
constexpr size_t kMessagePathCapacity = 4 * 4096 + 4;  // every byte escaped, and "..."
}  // namespace

void printErrnoMessage(const char* text, int error) {
    fprintf(stderr, "%s: %s\n", text, strerror(error));
}

void escapeControlCharacters(const char* text, char* out, size_t capacity) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t length = 0;
    for (const char* c = text; *c != 0; ++c) {
        // Unsigned, since a signed char would make bytes from 0x80 negative and count UTF-8 text
        // as control characters.
        const auto byte = static_cast<unsigned char>(*c);
        const bool control = byte < 0x20 || byte == 0x7F;
        const size_t width = control ? 4 : 1;
        // Four bytes stay free for "..." and its terminator, so capacity must be at least 4. With
        // capacity 8, "abcd" is kept whole and "abcde" becomes "abcd...".
        if (length + width + 4 > capacity) {
            memcpy(out + length, "...", 4);
            return;
        }
        if (control) {
            out[length++] = '\\';
            out[length++] = 'x';
            // High half first: byte 0x1B becomes \x1b.
            out[length++] = kHex[byte >> 4];
            out[length++] = kHex[byte & 15];
        } else {
            out[length++] = *c;
        }
    }
    out[length] = 0;
}

void failOpenForWriting(const char* targetPath, int error) {
    static char escaped[kMessagePathCapacity];
    escapeControlCharacters(targetPath, escaped, sizeof escaped);
    fprintf(stderr, "Error, failed to open '%s' for writing: %s\n", escaped, strerror(error));
    exitAfterFailure(2);
}

void failUnsafeEntryName(const char* name) {
    static char escaped[kMessagePathCapacity];
    escapeControlCharacters(name, escaped, sizeof escaped);
    fprintf(stderr,
            "Error, attached data holds a name that is not a path below the run directory: "
            "'%s'.\n",
            escaped);
    exitAfterFailure(2);
}

void failUnpack(int error) {
    printErrnoMessage("Error, couldn't unpack file to target path.", error);
    exitAfterFailure(2);
}
