#pragma once

// The Windows build's own path and the normalisation of paths. Two spellings
// of one file (a directory link, long or short directory names, the long-path
// prefix) come out as the same text: the final path without the prefix, its
// directory part in short form.

#include <stddef.h>

#include "platform/wide_char.h"

/// The own-path caches: a module path of up to 4096 characters and its NUL.
inline constexpr size_t kOwnPathCapacity = 4097;
/// The run directory buffer that makeFullPath works on.
inline constexpr size_t kFullPathCapacity = 4096;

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
