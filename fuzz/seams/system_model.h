#pragma once

// The model behind system_seam.h as the other seams call it: the Win32 file
// layer of the compressed walk and the environment calls of the Linux spec
// expansion. Each returns what the kernel or the C library would, with errno
// set on failure. Paths are absolute model paths.

#include <sys/types.h>

#include <cstddef>

namespace system_seam::model {

bool active();

/// A regular file open for writing, made or emptied: a descriptor, or -1.
int openForWriting(const char* path);
/// Takes what fits on the model's disk: a short count and ENOSPC past it.
ssize_t write(int descriptor, const void* bytes, size_t count);
int close(int descriptor);
int makeDirectory(const char* path, mode_t mode);

const char* variable(const char* name);
int assignVariable(const char* name, const char* value, bool overwrite);

}  // namespace system_seam::model
