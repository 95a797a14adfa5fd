#pragma once

#include <unistd.h>

#include <cstdio>

// The stream reports on standard output, while a death test matches what the
// dying process wrote to standard error: send the one to the other first.
template <typename Statement>
void withStdoutOnStderr(Statement statement) {
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    statement();
}

inline constexpr const char* kDecodeError = "^Error, couldn't decode attached data\\.\n$";
