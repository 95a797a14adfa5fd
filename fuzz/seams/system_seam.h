#pragma once

// An in-memory stand-in for the file system and the environment that launcher
// code sees under the fuzzer. Names in attached data are handed to the file
// system unchanged, so an input with ".." or a symbolic link to "/" could
// otherwise write anywhere on the machine. The model holds directories, files
// and symbolic links, followed as the kernel does, with its length limits.
// It is a tree of named nodes, so that a call below a directory descriptor
// costs the same at any depth, as the kernel's does.
//
// Launcher code reaches it only through its own seams, never through the C
// library, so the fuzzer's own files (findings, corpus, merge control) always
// go to disk:
//   - the stored walk's calls of platform/posix_files.h (system_seam.cpp);
//   - the Win32 file calls of the compressed walk (win32_files_seam.cpp);
//   - getenv and setenv of the Linux spec expansion, wrapped at link time and
//     routed here only inside a guarded run while the seam is active
//     (identity_wraps.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace system_seam {

/// Routes the calls into a tree that holds the root and the given absolute
/// directories (parents first), with room for dataCapacity bytes of file
/// data in all (a full disk past that), and an empty environment.
void activate(const std::vector<std::string>& directories, size_t dataCapacity);

/// Back to the C library; the tree, its open files and the environment go.
void deactivate();

/// Sets a variable of the seam's environment.
void setVariable(const std::string& name, const std::string& value);

/// The file bytes that the model accepted since activate.
uint64_t bytesWritten();

}  // namespace system_seam
