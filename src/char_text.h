#pragma once

#include <stddef.h>

// NUL-terminated text over either character type of the two builds: bytes on
// Linux, UTF-16 code units on Windows (and in the native tests of that logic).

template <typename Char>
constexpr size_t textLength(const Char* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

template <typename Char>
constexpr bool textEquals(const Char* a, const Char* b) {
    size_t i = 0;
    for (; a[i] != 0 && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

/// Compares two texts of the same known length, last character first.
template <typename Char>
constexpr bool textEqualsBackwards(const Char* a, const Char* b, size_t length) {
    for (size_t i = length; i > 0; --i) {
        if (a[i - 1] != b[i - 1]) {
            return false;
        }
    }
    return true;
}

template <typename Char>
constexpr Char asciiUpper(Char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

/// Compares with ASCII case folding only, as placeholder and suffix names are ASCII.
template <typename Char>
constexpr bool equalsIgnoringAsciiCase(const Char* text, const char* ascii, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (asciiUpper(text[i]) != static_cast<Char>(asciiUpper(ascii[i]))) {
            return false;
        }
    }
    return true;
}

/// Copies source with its terminator into destination of capacity characters.
/// Returns false, writing nothing, when it does not fit.
template <typename Char>
bool copyText(Char* destination, size_t capacity, const Char* source) {
    size_t length = textLength(source);
    if (length + 1 > capacity) {
        return false;
    }
    for (size_t i = 0; i <= length; ++i) {
        destination[i] = source[i];
    }
    return true;
}

/// An ASCII literal in the build's character type, made at compile time.
template <typename Char, size_t N>
struct AsciiLiteral {
    Char text[N];
    constexpr AsciiLiteral(const char (&ascii)[N]) : text{} {
        for (size_t i = 0; i < N; ++i) {
            text[i] = static_cast<Char>(ascii[i]);
        }
    }
};
