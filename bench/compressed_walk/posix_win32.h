#pragma once

// The bench's own implementation of the Win32 file seam over POSIX, so that
// the compressed walk runs natively on real files: the drive "C:" stands for
// a host directory, backslashes become slashes. In discard mode nothing is
// created or written, which leaves the decoder and the walk alone to time.

namespace posix_win32 {

/// Maps "C:" onto hostRoot (no trailing slash).
void mapDrive(const char* hostRoot);

/// Every file and directory call succeeds without touching the file system.
void discardEverything();

}  // namespace posix_win32
