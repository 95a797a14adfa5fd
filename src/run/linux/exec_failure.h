#pragma once

/// In the child whose execv of path failed with error: one line on standard
/// error that names the file and the reason, and where it can tell, the
/// cause behind it: for ENOENT on a file that exists, the interpreter that
/// its first line names and that is missing; for EACCES, a run directory on
/// a file system mounted noexec. Plain system calls and stack buffers only:
/// the child may share the launcher's memory.
void reportFailedExec(const char* path, int error, int runDirectoryDescriptor);
