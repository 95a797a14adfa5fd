/*
 * Prints warnings to standard error, after clearing the progress line, and turns errno values into
 * text.
 */
#include "pack_error.h"

#include <cstdio>
#include <cstring>

#include "progress_line.h"

namespace pack {

void warn(const std::string& text) {
    clearProgressLine();
    std::fprintf(stderr, "onefile-pack: warning: %s\n", text.c_str());
}

std::string errnoText(int errorNumber) {
    return std::strerror(errorNumber);
}

}  // namespace pack
