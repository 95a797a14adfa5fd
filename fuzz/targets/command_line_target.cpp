// Input: one byte, then UTF-16LE code units:
//
//   byte 0   the user arguments are repeated byte 0 + 1 times, so that short
//            inputs reach the 32768-character bound of the line
//   units    arguments separated by 0x0000: first the module path, then the
//            user arguments; an argument that is the one unit 0xFFFF stands
//            for a null pointer in the argument vector
//
// The child command line is built and split again by both standard Windows
// splitters, which must give back the module path and every argument
// exactly, empty ones included.

#include <string>
#include <string_view>
#include <vector>

#include "run/windows/command_line.h"
#include "targets/fuzz_targets.h"
#include "windows_argv_split.h"

namespace {

std::vector<std::u16string> readArguments(const uint8_t* data, size_t size) {
    std::vector<std::u16string> arguments(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += unit;
        }
    }
    return arguments;
}

/// A module path as Windows gives one: no double quote, no trailing backslash.
/// Only then does element 0 come back unchanged, as the splitters take it
/// with its backslashes literal.
bool isModulePath(const std::u16string& path) {
    return path.find(u'"') == std::u16string::npos && (path.empty() || path.back() != u'\\');
}

void checkRoundTrip(const std::u16string& line, const std::u16string& modulePath,
                    const std::vector<const char16_t*>& argv) {
    for (WindowsSplitRules rules : {WindowsSplitRules::runtimeLibrary, WindowsSplitRules::shell}) {
        const std::vector<std::u16string> split = splitWindowsCommandLine(line, rules);
        bool same = split.size() == argv.size() && split[0] == modulePath;
        for (size_t i = 1; same && i < argv.size(); ++i) {
            same = split[i] == std::u16string_view(argv[i]);
        }
        fuzzCheck(same, "the split command line differs from the arguments");
    }
}

}  // namespace

GuardedOutcome fuzzCommandLine(const uint8_t* data, size_t size) {
    if (size < 1) {
        return {false, {}};
    }
    size_t repeats = data[0] + 1u;
    std::vector<std::u16string> arguments = readArguments(data + 1, size - 1);
    const std::u16string& modulePath = arguments[0];

    // arguments[0] is never read: the builder puts the module path there.
    std::vector<const char16_t*> argv{u"unread"};
    argv.reserve(1 + repeats * (arguments.size() - 1));
    for (size_t r = 0; r < repeats; ++r) {
        for (size_t i = 1; i < arguments.size(); ++i) {
            argv.push_back(arguments[i] == u"\uFFFF" ? nullptr : arguments[i].c_str());
        }
    }
    // One character more than the bound would be a sanitizer report: a
    // global has redzones as a heap block does, and unlike a new block of
    // 64 KiB for every input it is no fresh memory to fault in each time.
    static char16_t line[kChildCommandLineCapacity];
    char16_t* text = line;
    auto build = [&] {
        buildChildCommandLine(text, modulePath.c_str(), argv.data(), static_cast<int>(argv.size()));
    };
    GuardedOutcome outcome = runGuarded(build);
    if (!outcome.endedWithError) {
        std::u16string built(text);
        fuzzCheck(built.size() < kChildCommandLineCapacity, "the line passes its bound");
        if (isModulePath(modulePath)) {
            checkRoundTrip(built, modulePath, argv);
        }
    }
    return outcome;
}
