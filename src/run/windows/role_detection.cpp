#include "run/windows/role_detection.h"

#include <stdint.h>

#include "char_text.h"
#include "naming/naming_windows.h"
#include "platform/win32_environment.h"
#include "platform/win32_identity.h"
#include "platform/win32_process.h"

namespace {

constexpr unsigned long kEnvironmentCapacity = 32768;
constexpr unsigned long kImagePathCapacity = 2048;

constexpr AsciiLiteral<WideChar, 22> kParentVariableName("TALVEX_ONEFILE_PARENT");

// Process-wide: 64 KiB is too much for a stack that the runtime sized.
WideChar parentText[kEnvironmentCapacity];
WideChar parentImagePath[kImagePathCapacity];

bool isWhiteSpace(WideChar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// The text as wcstol reads a long in base 10, where a long has 32 bits:
/// leading white space and a sign, then at least one digit and nothing after
/// them, within the range of a long.
bool parseProcessId(const WideChar* text, int32_t* id) {
    while (isWhiteSpace(*text)) {
        ++text;
    }
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') {
        ++text;
    }
    if (*text < '0' || *text > '9') {
        return false;
    }
    // Counted in the negative range, which is one larger than the positive.
    constexpr int64_t kLimit = INT32_MIN;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 - (*text - '0');
        if (value < kLimit) {
            return false;  // ERANGE
        }
    }
    if (*text != 0) {
        return false;
    }
    if (!negative && value == kLimit) {
        return false;
    }
    *id = static_cast<int32_t>(negative ? value : -value);
    return true;
}

/// The normalised executable path of the process, or false when it has none
/// that can be read.
bool readNormalisedImagePath(win32::ProcessHandle process) {
    unsigned long length =
        win32::processImageFileName(process, parentImagePath, kImagePathCapacity);
    if (length == 0) {
        return false;
    }
    resolveFinalPath(parentImagePath, kImagePathCapacity);
    shortenDirectoryPart(parentImagePath, kImagePathCapacity);
    return true;
}

}  // namespace

bool isChildRole() {
    unsigned long length =
        win32::getEnvironmentVariable(kParentVariableName.text, parentText, kEnvironmentCapacity);
    if (length == 0 || length >= kEnvironmentCapacity) {
        return false;
    }
    int32_t id = 0;
    if (!parseProcessId(parentText, &id)) {
        return false;
    }
    // Process ids are reused: a stale value may name this very process, which
    // runs the same executable but never unpacked anything.
    auto processId = static_cast<unsigned long>(static_cast<uint32_t>(id));
    if (processId == win32::currentProcessId()) {
        return false;
    }
    win32::ProcessHandle process = win32::openProcessForQuery(processId);
    if (process == nullptr) {
        return false;
    }
    bool sameExecutable =
        readNormalisedImagePath(process) && textEquals(parentImagePath, ownExecutablePath(true));
    win32::closeHandle(process);
    return sameExecutable;
}
