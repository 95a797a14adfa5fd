// companion.dll: imported by probe.dll, so the loader has to find it in the
// run directory. It exports no run_code: packed as the entry, it makes the
// launcher whose application lacks the export.

#include "companion.h"

const char* companionText() {
    return "companion.dll answers";
}
