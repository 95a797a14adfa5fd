/*
 * Formats the greeting into one static buffer, which each call overwrites.
 */
#include "greet.h"

#include <cstdio>

const char* greetingFor(const char* text, const char* name) {
    static char line[512];
    snprintf(line, sizeof line, "%s, %s!", text, name);
    return line;
}
