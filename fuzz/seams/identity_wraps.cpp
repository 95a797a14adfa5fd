// What the Linux spec expansion reads of its process: the environment, where
// it caches the run identity, the time and the process id. The fuzz
// executables link with --wrap for getenv, setenv, gettimeofday and getpid.
// Inside a guarded run while the system seam is active these answer from the
// model's environment, which every input starts afresh, and with one fixed
// time and process id, so that an input ends the same way in any process and
// at any moment; anywhere else, the fuzzer's own calls included, they are the
// C library's own. The random text needs no such help: it always has 11
// characters, and nothing that a target checks depends on which.

#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "seams/guarded_run.h"
#include "seams/system_model.h"

namespace model = system_seam::model;

namespace {

// A microsecond of one digit: TIME ("seconds_microseconds") is not padded.
constexpr timeval kFixedTime{1700000000, 7};
constexpr pid_t kFixedProcessId = 4242;

bool routedToModel() {
    return insideGuardedRun() && model::active();
}

}  // namespace

extern "C" {

char* __real_getenv(const char* name);
int __real_setenv(const char* name, const char* value, int overwrite);
int __real_gettimeofday(timeval* now, void* zone);
pid_t __real_getpid();

char* __wrap_getenv(const char* name) {
    return routedToModel() ? const_cast<char*>(model::variable(name)) : __real_getenv(name);
}

int __wrap_setenv(const char* name, const char* value, int overwrite) {
    return routedToModel() ? model::assignVariable(name, value, overwrite != 0)
                           : __real_setenv(name, value, overwrite);
}

int __wrap_gettimeofday(timeval* now, void* zone) {
    if (!routedToModel()) {
        return __real_gettimeofday(now, zone);
    }
    *now = kFixedTime;
    return 0;
}

pid_t __wrap_getpid() {
    return routedToModel() ? kFixedProcessId : __real_getpid();
}

}  // extern "C"
