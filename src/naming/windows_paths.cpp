#include "naming/windows_paths.h"

#include <stdlib.h>

#include "char_text.h"
#include "platform/win32_paths.h"
#include "run/fatal_stop.h"

namespace {

WideChar plainOwnPath[kOwnPathCapacity];
WideChar resolvedOwnPath[kOwnPathCapacity];

unsigned long asCallCapacity(size_t capacity) {
    return static_cast<unsigned long>(capacity < 0xFFFFFFFFu ? capacity : 0xFFFFFFFFu);
}

bool startsWith(const WideChar* text, const char* prefix) {
    size_t length = textLength(prefix);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != static_cast<WideChar>(prefix[i])) {
            return false;
        }
    }
    return true;
}

/// Moves the text from index from on down to index to, terminator included.
void shiftDown(WideChar* path, size_t from, size_t to) {
    size_t i = 0;
    do {
        path[to + i] = path[from + i];
    } while (path[from + i++] != 0);
}

void removeLongPathPrefix(WideChar* path) {
    // "\\?\C:\..." becomes "C:\...": the drive letter stands at index 4.
    if (startsWith(path, "\\\\?\\") && path[4] != 0 && path[5] == ':') {
        shiftDown(path, 4, 0);
    }
    // "\\?\UNC\server\share" becomes "\\server\share". Volume names keep the prefix.
    if (startsWith(path, "\\\\?\\UNC\\")) {
        shiftDown(path, 8, 2);
    }
}

WideChar* duplicateText(const WideChar* text) {
    size_t length = textLength(text);
    auto* copy = static_cast<WideChar*>(malloc((length + 1) * sizeof(WideChar)));
    if (copy == nullptr) {
        fatalStopWithMessage("Error, couldn't allocate memory.");
    }
    for (size_t i = 0; i <= length; ++i) {
        copy[i] = text[i];
    }
    return copy;
}

WideChar* findLastBackslash(WideChar* path) {
    WideChar* last = nullptr;
    for (WideChar* c = path; *c != 0; ++c) {
        if (*c == '\\') {
            last = c;
        }
    }
    return last;
}

/// Replaces the directory (a terminated prefix of a buffer of capacity
/// characters) by its short form, when the system has one.
void replaceByShortForm(WideChar* directory, size_t capacity) {
    unsigned long needed = win32::shortPathName(directory, nullptr, 0);
    if (needed == 0) {
        return;  // no short form, for instance of a missing directory
    }
    auto* shortForm = static_cast<WideChar*>(malloc((needed + 1) * sizeof(WideChar)));
    if (shortForm == nullptr) {
        fatalStopWithMessage("Error, couldn't allocate memory.");
    }
    unsigned long length = win32::shortPathName(directory, shortForm, needed);
    if (length > needed) {
        fatalStop("the short form of a directory");  // it grew between the calls
    }
    // A second call that fails leaves the buffer undefined: the directory
    // then stays long, as after a failed first call.
    if (length != 0) {
        shortForm[length] = 0;
        if (!copyText(directory, capacity, shortForm)) {
            fatalStop("the short form of a directory");
        }
    }
    free(shortForm);
}

}  // namespace

const WideChar* ownExecutablePath(bool resolve) {
    WideChar* cache = resolve ? resolvedOwnPath : plainOwnPath;
    if (cache[0] != 0) {
        return cache;
    }
    // A failure leaves the path empty: it then names no file, and the role
    // check compares it with nothing equal. A path cut at the capacity still
    // ends within the buffer.
    win32::ownModuleFileName(cache, kOwnPathCapacity);
    cache[kOwnPathCapacity - 1] = 0;
    if (resolve) {
        resolveFinalPath(cache, kOwnPathCapacity);
        shortenDirectoryPart(cache, kOwnPathCapacity);
    }
    return cache;
}

void resolveFinalPath(WideChar* path, size_t capacity) {
    win32::FileHandle file = nullptr;
    if (!win32::openForQuery(path, &file)) {
        return;
    }
    win32::FinalPathFunction getFinalPathName = win32::lookUpFinalPathFunction();
    if (getFinalPathName == nullptr) {
        win32::closeQueryHandle(file);
    } else {
        unsigned long length =
            win32::callFinalPathFunction(getFinalPathName, file, path, asCallCapacity(capacity));
        win32::closeQueryHandle(file);
        if (length >= capacity) {
            fatalStop("a final path");
        }
    }
    removeLongPathPrefix(path);
}

void shortenDirectoryPart(WideChar* path, size_t capacity) {
    WideChar* lastBackslash = findLastBackslash(path);
    WideChar* lastComponent = nullptr;
    if (lastBackslash != nullptr) {
        lastComponent = duplicateText(lastBackslash + 1);
        *lastBackslash = 0;
    }
    replaceByShortForm(path, capacity);
    if (lastComponent != nullptr) {
        size_t length = textLength(path);
        if (length + 1 + textLength(lastComponent) + 1 > capacity) {
            fatalStop("a path with its directory part shortened");
        }
        path[length] = '\\';
        copyText(path + length + 1, capacity - length - 1, lastComponent);
        free(lastComponent);
    }
}

void makeFullPath(WideChar path[kFullPathCapacity]) {
    WideChar full[kFullPathCapacity];
    unsigned long length = win32::fullPathName(path, kFullPathCapacity, full);
    if (length == 0) {
        fatalStopWithMessage("Error, couldn't make the run directory a full path.");
    }
    if (length >= kFullPathCapacity) {
        fatalStop("the full path of the run directory");
    }
    copyText(path, kFullPathCapacity, full);
}
