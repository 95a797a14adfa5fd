#pragma once

#include <string>

// Fatal paths end with exit status 2 and exactly one line on standard error.
inline constexpr const char* kOneLineOnStderr = "^[^\n]+\n$";

/// text as a POSIX extended regular expression that matches it literally.
inline std::string literalRegex(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}
