// probe.dll, the packaged application of most Windows end-to-end tests: a
// run_code DLL that reports what it was given (probe_core.h).

#include "probe_core.h"

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dllPath) {
    return probe::runProbe(argc, argv, dllPath);
}
