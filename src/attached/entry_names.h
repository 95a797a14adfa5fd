#pragma once

// Names of entries as the walk accepts them: a relative path below the run
// directory and nothing that could leave it. The packer writes only such
// names; a launcher file whose bytes were changed may carry others, and the
// walk refuses them before anything of the entry is made.

#include <stddef.h>

/// The rules of one build: its separator, and the characters that may not
/// appear inside a component (Windows would read "/" and ":" as separators
/// or drive and stream markers; a NUL ends every name anyway).
template <typename Char>
struct EntryNameRules {
    Char separator;
    const char* forbiddenInComponent;
};

/// True when name has at least one component, starts with none of the
/// separator, and holds no empty, "." or ".." component and no forbidden
/// character.
template <typename Char>
bool isSafeEntryName(const Char* name, const EntryNameRules<Char>& rules) {
    size_t componentLength = 0;
    size_t dots = 0;  // how many of the component's characters are dots
    for (const Char* c = name;; ++c) {
        if (*c == 0 || *c == rules.separator) {
            const bool onlyDots = dots == componentLength && (dots == 1 || dots == 2);
            if (componentLength == 0 || onlyDots) {
                return false;
            }
            if (*c == 0) {
                return true;
            }
            componentLength = 0;
            dots = 0;
            continue;
        }
        for (const char* forbidden = rules.forbiddenInComponent; *forbidden != 0; ++forbidden) {
            if (*c == static_cast<Char>(*forbidden)) {
                return false;
            }
        }
        ++componentLength;
        if (*c == '.') {
            ++dots;
        }
    }
}
