// The entry point of launcher-windows, a GUI-subsystem program without a
// window of its own (linked with -mwindows -municode).

#include <windows.h>

#include <stdlib.h>

#include "run/windows/package_settings_windows.h"
#include "run/windows/run_sequence_windows.h"

// The parameters say nothing that the runtime library does not: it parsed the
// command line into __argc and __wargv (msvcrt has no __p___argc or
// __p___wargv accessors to call on x86-64), and it passes the result to exit().
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return runLauncher(__argc, __wargv, windowsPackageSettings, onefileAttachedData(),
                       onefileAttachedDataLength());
}
