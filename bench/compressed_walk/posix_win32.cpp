/*
 * Carries out the walk's Win32-style file calls with open, write, close and mkdir. A path goes
 * through toHostPath, which swaps the drive for driveRoot and leaves the UTF-8 result in one
 * shared static buffer, valid until the next conversion. Failures go through fail, which stores
 * the code that lastError hands out. The choice between mapDrive and discardEverything belongs
 * before the first file call, since the discard flag decides both whether the file system is
 * touched and what a file handle holds.
 */
#include "posix_win32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "naming/naming_windows.h"
#include "platform/win32_errors_from_errno.h"
#include "platform/win32_files.h"
#include "platform/win32_messages.h"

namespace {

// A UTF-16 unit takes at most three bytes, as a surrogate pair makes four bytes out of two units.
// 4095 units thus need up to 12285 of the 16640 bytes, and the rest holds driveRoot and the
// terminator.
constexpr size_t kHostPathCapacity = 4 * 4096 + 256;  // UTF-8 of a 4095-unit path

const char* driveRoot = "";
bool discarding;
win32::ErrorCode lastErrorCode;
char hostPathBuffer[kHostPathCapacity];
int discardHandle;  // any address will do as the handle of a discarded file

bool fail(win32::ErrorCode code) {
    lastErrorCode = code;
    return false;
}

/// The host path of a "C:\..." path in hostPathBuffer; false for other drives.
bool toHostPath(const WideChar* path) {
    // The walk's file calls take the extended-length form, "\\?\C:\...".
    if (path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\') {
        path += 4;
    }
    if (path[0] != u'C' || path[1] != u':') {
        return false;
    }
    size_t length = strlen(driveRoot);
    memcpy(hostPathBuffer, driveRoot, length);
    for (const WideChar* unit = path + 2; *unit != 0; ++unit) {
        // Leaves room for the longest sequence, four bytes, and the terminating zero written after
        // the loop.
        if (length + 5 > kHostPathCapacity) {
            return false;
        }
        uint32_t c = *unit;
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600. Looking at unit[1] stays inside the string, since it is at worst the
        // terminator. An unpaired half falls through and is encoded as three bytes.
        if (c >= 0xD800 && c < 0xDC00 && unit[1] >= 0xDC00 && unit[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(*++unit) - 0xDC00);
        }
        if (c == '\\') {
            hostPathBuffer[length++] = '/';
        } else if (c < 0x80) {
            hostPathBuffer[length++] = static_cast<char>(c);
        } else if (c < 0x800) {
            hostPathBuffer[length++] = static_cast<char>(0xC0 | c >> 6);
            hostPathBuffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            hostPathBuffer[length++] = static_cast<char>(0xE0 | c >> 12);
            hostPathBuffer[length++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            hostPathBuffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            hostPathBuffer[length++] = static_cast<char>(0xF0 | c >> 18);
            hostPathBuffer[length++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            hostPathBuffer[length++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            hostPathBuffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    hostPathBuffer[length] = 0;
    return true;
}

}  // namespace

namespace posix_win32 {

void mapDrive(const char* hostRoot) {
    driveRoot = hostRoot;
}

void discardEverything() {
    discarding = true;
}

}  // namespace posix_win32

namespace win32 {

bool createFileForWriting(const WideChar* path, FileHandle* file) {
    if (discarding) {
        *file = &discardHandle;
        return true;
    }
    if (!toHostPath(path)) {
        return fail(kErrorPathNotFound);
    }
    int descriptor = open(hostPathBuffer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor == -1) {
        return fail(errorFromErrno(errno));
    }
    *file = reinterpret_cast<FileHandle>(static_cast<intptr_t>(descriptor));
    return true;
}

bool writeFile(FileHandle file, const void* bytes, unsigned long count, unsigned long* written) {
    *written = 0;
    if (discarding) {
        *written = count;
        return true;
    }
    int descriptor = static_cast<int>(reinterpret_cast<intptr_t>(file));
    const auto* next = static_cast<const unsigned char*>(bytes);
    // write may take fewer bytes than asked for, so the rest is offered again. A result of zero
    // counts as a failure, as the loop could otherwise go on without end.
    while (*written < count) {
        ssize_t result = write(descriptor, next + *written, count - *written);
        if (result <= 0) {
            return fail(result == 0 ? kErrorGenFailure : errorFromErrno(errno));
        }
        *written += static_cast<unsigned long>(result);
    }
    return true;
}

void closeHandle(FileHandle file) {
    // In discard mode the handle is the address of discardHandle and not a descriptor, so it must
    // not reach close.
    if (!discarding) {
        close(static_cast<int>(reinterpret_cast<intptr_t>(file)));
    }
}

bool createDirectory(const WideChar* path) {
    if (discarding) {
        return true;
    }
    if (!toHostPath(path)) {
        return fail(kErrorPathNotFound);
    }
    if (mkdir(hostPathBuffer, 0777) != 0) {
        return fail(errorFromErrno(errno));
    }
    return true;
}

ErrorCode lastError() {
    return lastErrorCode;
}

unsigned long formatSystemMessage(ErrorCode, char**) {
    return 0;  // the line then says "Unknown error"; the code is in it
}

void printWithWideText(const char* format, const WideChar* text) {
    if (toHostPath(text)) {
        fprintf(stderr, "%s (%s)\n", format, hostPathBuffer);
    } else {
        fputs(format, stderr);
    }
}

}  // namespace win32

// The walk asks only for "{HOME}": a directory on the mapped drive that the
// walk never has to create.
bool expandSpec(WideChar* output, const WideChar* spec, size_t capacity) {
    static constexpr char16_t kHome[] = u"C:\\home";
    // The capacity counts units with the terminator: C:\home needs eight. Only the opening brace
    // of spec is checked.
    if (spec[0] != u'{' || capacity < sizeof kHome / sizeof kHome[0]) {
        return false;
    }
    for (size_t i = 0; i < sizeof kHome / sizeof kHome[0]; ++i) {
        output[i] = static_cast<WideChar>(kHome[i]);
    }
    return true;
}
