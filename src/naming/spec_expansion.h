#pragma once

// The spec scanner, written once for both builds. A build supplies a dialect:
// its separator, the suffix that "PROGRAM_BASE" removes, and its table of
// placeholders with their value sources. Everything else here (syntax,
// capacity rule, trailing-separator removal, nesting) is shared.

#include <stddef.h>
#include <stdint.h>

#include "char_text.h"
#include "run/fatal_stop.h"

inline constexpr size_t kPlaceholderNameCapacity = 1024;

template <typename Char>
struct SpecDialect;

/// The output of one expansion: a caller's buffer of capacity characters,
/// filled up to length and always terminated. Nested expansions write into the
/// same cursor, so the capacity rule and the separator removal see the whole
/// buffer of the outermost call.
template <typename Char>
struct SpecCursor {
    const SpecDialect<Char>* dialect;
    Char* buffer;
    size_t length;
    size_t capacity;
};

/// Appends a placeholder's value; returns false when the expansion must fail
/// (the caller then reports the spec). An overflow is a fatal stop instead.
template <typename Char>
using PlaceholderSource = bool (*)(SpecCursor<Char>& out);

template <typename Char>
struct Placeholder {
    const char* name;  // upper-case ASCII, matched ignoring case
    bool isDirectory;  // trailing separators are removed after the value
    PlaceholderSource<Char> appendValue;
};

/// A build's placeholders: a constant table and its length, taken from the array.
template <typename Char>
struct PlaceholderTable {
    const Placeholder<Char>* entries;
    size_t count;

    template <size_t N>
    constexpr PlaceholderTable(const Placeholder<Char> (&table)[N]) : entries(table), count(N) {}
};

template <typename Char>
struct SpecDialect {
    Char separator;
    const char* programSuffix;  // removed by "PROGRAM_BASE", ignoring case
    PlaceholderTable<Char> placeholders;
};

template <typename Char>
size_t capacityLeft(const SpecCursor<Char>& out) {
    return out.capacity - out.length;
}

template <typename Char>
Char* outputEnd(SpecCursor<Char>& out) {
    return out.buffer + out.length;
}

template <typename Char>
void truncateOutput(SpecCursor<Char>& out, size_t length) {
    out.length = length;
    out.buffer[length] = 0;
}

/// Appends a value whole or not at all: a value that does not fit is never cut
/// short, it ends the run.
template <typename Char, typename ValueChar>
void appendValue(SpecCursor<Char>& out, const ValueChar* value) {
    size_t length = textLength(value);
    if (length + 1 > capacityLeft(out)) {
        fatalStop("a value of the run directory spec");
    }
    for (size_t i = 0; i <= length; ++i) {
        out.buffer[out.length + i] = static_cast<Char>(value[i]);
    }
    out.length += length;
}

/// Takes on a value that a source wrote straight into outputEnd(out), given
/// capacityLeft(out) as its room; reported is the length that the source says
/// it wrote. A value that fills the room without its terminator is an overflow.
template <typename Char>
void adoptWrittenValue(SpecCursor<Char>& out, size_t reported) {
    if (reported + 1 > capacityLeft(out)) {
        fatalStop("a value of the run directory spec");
    }
    out.length += reported;
    out.buffer[out.length] = 0;
}

template <typename Char>
void removeTrailingSeparators(SpecCursor<Char>& out) {
    while (out.length > 0 && out.buffer[out.length - 1] == out.dialect->separator) {
        truncateOutput(out, out.length - 1);
    }
}

template <typename Char>
const Placeholder<Char>* findPlaceholder(const SpecDialect<Char>& dialect, const Char* name,
                                         size_t nameLength) {
    for (size_t i = 0; i < dialect.placeholders.count; ++i) {
        const Placeholder<Char>& placeholder = dialect.placeholders.entries[i];
        size_t length = textLength(placeholder.name);
        if (length == nameLength && equalsIgnoringAsciiCase(name, placeholder.name, length)) {
            return &placeholder;
        }
    }
    return nullptr;
}

/// Expands spec at the end of out. Returns false for an unknown placeholder
/// (the empty name and an over-long one included), a stray '}', or a literal
/// that does not fit.
template <typename Char>
bool appendExpansion(SpecCursor<Char>& out, const Char* spec) {
    Char name[kPlaceholderNameCapacity];
    size_t nameLength = 0;
    bool nameTooLong = false;
    bool placeholderOpen = false;
    out.buffer[out.length] = 0;

    for (const Char* c = spec; *c != 0; ++c) {
        if (*c == '{') {
            // A second '{' discards the name gathered so far: {a{TEMP} is "TEMP".
            placeholderOpen = true;
            nameLength = 0;
            nameTooLong = false;
        } else if (*c == '}') {
            if (!placeholderOpen) {
                return false;
            }
            placeholderOpen = false;
            const Placeholder<Char>* placeholder =
                nameTooLong ? nullptr : findPlaceholder(*out.dialect, name, nameLength);
            if (placeholder == nullptr || !placeholder->appendValue(out)) {
                return false;
            }
            if (placeholder->isDirectory) {
                removeTrailingSeparators(out);
            }
        } else if (placeholderOpen) {
            if (nameLength + 1 < kPlaceholderNameCapacity) {
                name[nameLength++] = *c;
            } else {
                nameTooLong = true;  // no placeholder has such a name
            }
        } else {
            if (out.length + 2 > out.capacity) {
                return false;
            }
            out.buffer[out.length++] = *c;
            out.buffer[out.length] = 0;
        }
    }
    // A placeholder still open at the end is dropped: abc{TEMP gives abc.
    return true;
}

/// Expands spec into output, a buffer of capacity characters (terminator
/// included). On false the output holds a partial result that must not be used.
template <typename Char>
bool expandSpecWith(const SpecDialect<Char>& dialect, Char* output, const Char* spec,
                    size_t capacity) {
    if (capacity == 0) {
        return false;
    }
    SpecCursor<Char> out{&dialect, output, 0, capacity};
    return appendExpansion(out, spec);
}

/// What "{DIGEST}" stands for: the attached data's checksum, which the run
/// sequence takes from the package settings before it expands a spec. It
/// names a persistent run directory after the package it holds.
inline uint64_t packageDigest = 0;

inline constexpr size_t kDigestTextLength = 16;

/// digest as 16 lowercase hexadecimal digits and a terminator.
inline void formatDigest(uint64_t digest, char text[kDigestTextLength + 1]) {
    for (size_t i = 0; i < kDigestTextLength; ++i) {
        text[i] = "0123456789abcdef"[(digest >> (60 - 4 * i)) & 0xF];
    }
    text[kDigestTextLength] = 0;
}

/// "{DIGEST}": packageDigest as formatDigest writes it.
template <typename Char>
bool appendDigest(SpecCursor<Char>& out) {
    char text[kDigestTextLength + 1];
    formatDigest(packageDigest, text);
    appendValue(out, text);
    return true;
}

// Value sources shared by both builds: "PROGRAM_BASE" and "PROGRAM_DIR" are
// the build's "{PROGRAM}" with its suffix, or its last path component, removed.

template <typename Char>
bool appendProgramBase(SpecCursor<Char>& out) {
    static constexpr AsciiLiteral<Char, 10> programSpec("{PROGRAM}");
    size_t start = out.length;
    if (!appendExpansion(out, programSpec.text)) {
        return false;
    }
    const char* suffix = out.dialect->programSuffix;
    size_t suffixLength = textLength(suffix);
    if (out.length - start >= suffixLength &&
        equalsIgnoringAsciiCase(out.buffer + out.length - suffixLength, suffix, suffixLength)) {
        truncateOutput(out, out.length - suffixLength);
    }
    return true;
}

template <typename Char>
bool appendProgramDirectory(SpecCursor<Char>& out) {
    static constexpr AsciiLiteral<Char, 10> programSpec("{PROGRAM}");
    size_t start = out.length;
    if (!appendExpansion(out, programSpec.text)) {
        return false;
    }
    for (size_t i = out.length; i > start; --i) {
        if (out.buffer[i - 1] == out.dialect->separator) {
            truncateOutput(out, i - 1);
            break;
        }
    }
    return true;
}
