#pragma once

// An independent reading of the entry formats, the oracle the walk targets
// compare with: where the first structural fault of the data lies, and what
// a complete walk writes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class EntryFault {
    none,         // the end marker was reached
    truncated,    // bytes were needed past the end of what the source holds
    nameTooLong,  // a name (or link target) without terminator in 1024 characters
    unsafeName,   // a name that is no relative path below the run directory
    unknown,      // the source was cut short by a limit of the oracle itself
};

struct EntryReference {
    EntryFault fault = EntryFault::none;
    size_t entryCount = 0;              // entries read completely before any fault
    uint64_t dataBytes = 0;             // file data of those entries
    std::vector<std::u16string> names;  // every name read completely, in order

    size_t longestName() const;
    std::u16string firstName() const { return names.empty() ? u"" : names.front(); }
    /// Whether the walk can have failed to open runDirectory, separator, name
    /// for one of these names: the text of an open failure's path.
    bool holdsTargetPath(const std::u16string& runDirectory, char16_t separator,
                         const std::u16string& path) const;
};

/// The stored variant's body, the bytes after "ZEX".
EntryReference referenceStoredWalk(const uint8_t* body, size_t size);

/// The faithful variant's body, the bytes after "ZEZ": a kind byte per entry
/// (file, link, directory, hard link) with modes and times.
EntryReference referenceFaithfulWalk(const uint8_t* body, size_t size);

/// The compressed variant's entry stream as decoded; complete tells whether
/// decoded holds everything the stream can give (else a read past its end is
/// unknown rather than truncated). firstNameOnly stops after the first name.
EntryReference referenceCompressedWalk(const std::vector<uint8_t>& decoded, bool complete,
                                       bool firstNameOnly);
