// console-probe.exe: the probe as a console program, which the launcher
// starts itself as its child (probe_core.h). It imports companion.dll, which
// the loader finds beside it in the run directory. Linked for the GUI
// subsystem it is gui-probe.exe, which reports through the standard handles
// that the launcher hands on all the same.

#include "probe_core.h"

int wmain(int argc, wchar_t** argv) {
    static wchar_t ownPath[32768];
    GetModuleFileNameW(nullptr, ownPath, 32768);
    return probe::runProbe(argc, argv, ownPath);
}
