#pragma once

// The application is every process that the entry started, directly or not:
// the launcher is a child subreaper, so descendants that lose their parent
// are reparented to it and stay in reach. These run inside the signal
// handler too: plain system calls and static buffers, with signals held back
// while a buffer is in use.

/// Sends signalNumber to every live descendant of the launcher: the entry and
/// whatever it started, found by their parent links in /proc; then, where
/// given, thenSignal to each of them, from the same look through /proc,
/// which costs more than the signals on a machine of many processes.
void signalApplication(int signalNumber, int thenSignal = 0);

/// Reaps every child that has ended, without waiting. The entry's status is
/// kept in savedChildStatus (then haveSavedChildStatus, then childPid = 0);
/// once no child is left at all, applicationRunning is cleared.
void reapEndedChildren();
