/*
 * Both conversions call the Windows API twice, first without a buffer to learn the size, then to
 * fill a string of exactly that size.
 */
#pragma once

// UTF-8 and UTF-16 both ways, shared by the test driver and the probe DLL.

#include <windows.h>

#include <string>

inline std::wstring wideFromUtf8(const std::string& text) {
    // The explicit length leaves the terminator uncounted; empty input gives 0 and so an empty
    // string.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string utf8FromWide(const std::wstring& text) {
    // Counts bytes, not characters: U+1F600, two UTF-16 units, gives 4.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}
