// The compressed stream writes its fatal lines with puts and calls exit(2)
// itself. The fuzz executables link with --wrap=exit,--wrap=puts: inside a
// guarded run these end the run instead; anywhere else they are the C
// library's own.

#include <cstdio>
#include <cstdlib>

#include "seams/guarded_run.h"

extern "C" {

[[noreturn]] void __real_exit(int status);
int __real_puts(const char* text);

[[noreturn]] void __wrap_exit(int status) {
    if (insideGuardedRun()) {
        endGuardedRun(pendingLine(), status);
    }
    __real_exit(status);
}

int __wrap_puts(const char* text) {
    if (insideGuardedRun()) {
        notePendingLine(text);
        return 1;
    }
    return __real_puts(text);
}

}  // extern "C"
