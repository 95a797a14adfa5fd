#pragma once

#include <sys/types.h>

/// Starts the entry as the launcher's child: execTarget with argv, the
/// application's argument vector, and the launcher's environment. The
/// child shares the launcher's memory until its exec, which saves copying
/// the address space, and the launcher waits in the meantime. Call it with
/// the handled signals held; the child restores previousMask before the
/// exec. Returns the child's process id, or -1 with errno set.
pid_t startApplication(char** argv, const sigset_t& previousMask);
