#pragma once

// The Windows build's own path and the normalisation of paths. Two spellings
// of one file (a directory link, long or short directory names, the long-path
// prefix) come out as the same text: the final path without the prefix, its
// directory part in short form.

#include <stddef.h>

#include "char_text.h"
#include "platform/wide_char.h"
#include "run/fatal_stop.h"

/// The own-path caches: a module path of up to 4096 characters and its NUL.
inline constexpr size_t kOwnPathCapacity = 4097;
/// The run directory buffer that makeFullPath works on.
inline constexpr size_t kFullPathCapacity = 4096;
/// A path of kFullPathCapacity in its extended-length form: "\\?\UNC\"
/// takes the place of "\\", six characters more.
inline constexpr size_t kExtendedPathCapacity = kFullPathCapacity + 8;

/// The launcher's own executable path, computed on first request and cached
/// for the life of the process. resolve false: as GetModuleFileNameW reports
/// it (empty if that fails). resolve true: that path after resolveFinalPath and
/// shortenDirectoryPart.
const WideChar* ownExecutablePath(bool resolve);

/// In place: the final path of the file that path names, without a "\\?\"
/// prefix before a drive letter and with "\\?\UNC\" turned into "\\". A file
/// that cannot be opened leaves the path unchanged; a final path that does
/// not fit capacity is a fatal stop.
void resolveFinalPath(WideChar* path, size_t capacity);

/// In place: the directory part (all before the last backslash, or the whole
/// path without one) in short form where the system has one; the last
/// component keeps its spelling. A result that does not fit is a fatal stop.
void shortenDirectoryPart(WideChar* path, size_t capacity);

/// In place: the full path of path, "." and ".." resolved and a relative path
/// completed against the current directory. A failure, or a full path of
/// kFullPathCapacity characters or more, is a fatal stop.
void makeFullPath(WideChar path[kFullPathCapacity]);

/// The extended-length form of a full path, which the file calls take past
/// MAX_PATH on every system: "\\?\" before a drive path ("C:\..."),
/// "\\?\UNC\" in place of the two backslashes of a UNC path. Any other
/// path (one with a prefix already, a relative one) is copied unchanged. A
/// result that does not fit extended's capacity is a fatal stop. Inline: the
/// walk and the clean-up need it where the rest of this file is not linked.
inline void makeExtendedLengthPath(const WideChar* path, WideChar* extended, size_t capacity) {
    auto startsWith = [path](const char* prefix) {
        for (size_t i = 0; prefix[i] != 0; ++i) {
            if (path[i] != static_cast<WideChar>(prefix[i])) {
                return false;
            }
        }
        return true;
    };
    const char* prefix = "";
    size_t skipped = 0;
    if (path[0] != 0 && path[1] == ':' && path[2] == '\\') {
        prefix = "\\\\?\\";
    } else if (startsWith("\\\\") && !startsWith("\\\\?\\") && !startsWith("\\\\.\\")) {
        prefix = "\\\\?\\UNC\\";
        skipped = 2;
    }
    size_t prefixLength = textLength(prefix);
    if (prefixLength + textLength(path + skipped) + 1 > capacity) {
        fatalStop("the extended-length form of a path");
    }
    for (size_t i = 0; i < prefixLength; ++i) {
        extended[i] = static_cast<WideChar>(prefix[i]);
    }
    copyText(extended + prefixLength, capacity - prefixLength, path + skipped);
}
