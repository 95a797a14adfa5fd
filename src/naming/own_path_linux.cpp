#include <unistd.h>

#include <string.h>

#include "naming/naming_linux.h"
#include "run/fatal_stop.h"

namespace {
char ownPathLink[kPathCapacity];
char ownPathCache[kPathCapacity + 1];
}  // namespace

const char* ownExecutablePath() {
    if (ownPathCache[0] != 0) {
        return ownPathCache;
    }
    if (ownPathLink[0] == 0) {
        // Zero-filled and read with one byte to spare, so the text is always terminated.
        memset(ownPathLink, 0, sizeof ownPathLink);
        if (readlink("/proc/self/exe", ownPathLink, kPathCapacity - 1) == -1) {
            fatalStopWithMessage(
                "Error, couldn't read the launcher's own path from /proc/self/exe.");
        }
    }
    memcpy(ownPathCache, ownPathLink, sizeof ownPathLink);
    return ownPathCache;
}
