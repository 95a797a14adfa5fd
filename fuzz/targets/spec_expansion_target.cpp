// Input: two bytes, then NUL-separated fields:
//
//   byte 0   the output capacity: 255 gives 4096, any other value itself
//   byte 1   bit i set: the i-th variable of kVariables is set, to field i + 1
//   fields   the spec, the values of kVariables in order, then the "PROGRAM"
//            and "TEMP" values of the test dialects; missing fields are empty
//
// The spec is expanded by the Linux launcher's dialect in the seam's
// environment, twice, as a second expansion in the same run must give the
// same path; then by two test dialects of the shared scanner over bytes and
// over 16-bit units, which must agree. Outputs are heap buffers of exactly
// the capacity, so a write past one is a sanitizer report.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "naming/naming_linux.h"
#include "naming/spec_expansion.h"
#include "seams/system_seam.h"
#include "targets/fuzz_targets.h"

namespace {

constexpr const char* kVariables[] = {
    "TMPDIR",
    "HOME",
    "XDG_CACHE_HOME",
    "TALVEX_ONEFILE_PARENT",
    "TALVEX_ONEFILE_START",
    "TALVEX_ONEFILE_TIME_US",
    "TALVEX_ONEFILE_RANDOM",
};
constexpr size_t kVariableCount = std::size(kVariables);

struct SpecInput {
    size_t capacity;
    unsigned variableMask;
    std::vector<std::string> fields;  // spec, variables, program, temp

    const std::string& field(size_t index) const {
        static const std::string empty;
        return index < fields.size() ? fields[index] : empty;
    }
};

SpecInput readInput(const uint8_t* data, size_t size) {
    SpecInput input{data[0] == 255 ? size_t{4096} : size_t{data[0]}, data[1], {}};
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    for (;;) {
        size_t end = rest.find('\0');
        input.fields.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) {
            return input;
        }
        rest.remove_prefix(end + 1);
    }
}

/// An expansion's result in a form that compares across character types.
struct Expansion {
    GuardedOutcome ending;
    bool expanded;
    std::u16string output;

    bool operator==(const Expansion& other) const {
        return ending.endedWithError == other.ending.endedWithError &&
               ending.message == other.ending.message && expanded == other.expanded &&
               output == other.output;
    }
};

template <typename Char, typename Expand>
Expansion expandInto(size_t capacity, Expand expand) {
    std::unique_ptr<Char[]> output(new Char[capacity]);
    Char* buffer = output.get();
    bool expanded = false;
    auto run = [&] { expanded = expand(buffer); };
    Expansion result{runGuarded(run), false, {}};
    if (!result.ending.endedWithError && expanded) {
        result.expanded = true;
        size_t length = textLength(buffer);
        fuzzCheck(length < capacity, "an expansion is not terminated within its capacity");
        for (size_t i = 0; i < length; ++i) {
            result.output += static_cast<char16_t>(buffer[i]);  // as convert below
        }
    }
    return result;
}

// The test dialects: "TEMP" and "PROGRAM" from the input, the shared
// "PROGRAM_BASE" and "PROGRAM_DIR" on top, both with the Windows separator
// and suffix so that their results compare unit for unit.
template <typename Char>
struct TestSources {
    static inline std::basic_string<Char> program;
    static inline std::basic_string<Char> temp;

    static bool appendProgram(SpecCursor<Char>& out) {
        appendValue(out, program.c_str());
        return true;
    }
    static bool appendTemp(SpecCursor<Char>& out) {
        appendValue(out, temp.c_str());
        return true;
    }

    static constexpr Placeholder<Char> kPlaceholders[] = {
        {"TEMP", true, appendTemp},
        {"PROGRAM", false, appendProgram},
        {"PROGRAM_BASE", false, appendProgramBase<Char>},
        {"PROGRAM_DIR", false, appendProgramDirectory<Char>},
    };
    static constexpr SpecDialect<Char> kDialect{static_cast<Char>('\\'), ".exe", kPlaceholders};
};

/// Bytes to either character type; a byte above 0x7F becomes 0xFF80 to 0xFFFF
/// in both, so the two dialects see texts that compare unit for unit.
template <typename Char>
std::basic_string<Char> convert(const std::string& bytes) {
    std::basic_string<Char> text;
    for (char c : bytes) {
        text += static_cast<Char>(static_cast<char16_t>(c));
    }
    return text;
}

template <typename Char>
Expansion expandWithTestDialect(const SpecInput& input) {
    TestSources<Char>::program = convert<Char>(input.field(1 + kVariableCount));
    TestSources<Char>::temp = convert<Char>(input.field(2 + kVariableCount));
    std::basic_string<Char> spec = convert<Char>(input.field(0));
    return expandInto<Char>(input.capacity, [&](Char* output) {
        return expandSpecWith(TestSources<Char>::kDialect, output, spec.c_str(), input.capacity);
    });
}

}  // namespace

GuardedOutcome fuzzSpecExpansion(const uint8_t* data, size_t size) {
    if (size < 2) {
        return {false, {}};
    }
    SpecInput input = readInput(data, size);
    const std::string& spec = input.field(0);

    system_seam::activate({}, 0);
    for (size_t i = 0; i < kVariableCount; ++i) {
        if (input.variableMask & (1u << i)) {
            system_seam::setVariable(kVariables[i], input.field(1 + i));
        }
    }
    auto expandLinux = [&](char* output) {
        return expandSpec(output, spec.c_str(), input.capacity);
    };
    Expansion first = expandInto<char>(input.capacity, expandLinux);
    if (!first.ending.endedWithError) {
        Expansion second = expandInto<char>(input.capacity, expandLinux);
        fuzzCheck(second == first, "a second expansion in the same run differs");
    }
    system_seam::deactivate();

    Expansion overBytes = expandWithTestDialect<char>(input);
    Expansion overUnits = expandWithTestDialect<char16_t>(input);
    fuzzCheck(overBytes == overUnits, "the scanner differs between bytes and 16-bit units");

    if (first.ending.endedWithError || first.expanded) {
        return first.ending;
    }
    return {true, "Error, couldn't runtime expand spec '" + spec + "'."};
}
