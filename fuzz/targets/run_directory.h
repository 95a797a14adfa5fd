#pragma once

#include <cstddef>
#include <string>

/// The run directory of a walk whose longest name has longestName characters:
/// prefix, separator, "run" as a rule, but 3072 characters once names grow
/// long, so that a target path passes 4095 characters just for the longest
/// names a walk accepts (1023 characters) and the walk meets its path bound.
/// Long paths only where needed keep the other inputs fast.
inline std::string runDirectoryFor(size_t longestName, std::string prefix, char separator) {
    constexpr size_t kLongLength = 3072;
    constexpr size_t kComponentLength = 200;  // below the 255 of a Linux file name
    if (longestName < 900) {
        return prefix + separator + "run";
    }
    while (prefix.size() < kLongLength) {
        prefix += separator;
        prefix.append(kComponentLength, 'r');
    }
    prefix.resize(kLongLength);
    return prefix;
}
