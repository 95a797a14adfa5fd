/*
 * Judges names by the rules of Windows file systems and estimates how long a run directory's path
 * will be. A name is split at its backslashes and each component is checked alone, while the clash
 * search also compares every directory above a name. The device, clash and placeholder comparisons
 * all go through the same upward case folding, so the constants they are compared with must be in
 * upper case.
 */
#include "windows_names.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "unicode_names.h"

namespace pack {

namespace {

constexpr size_t kLongestComponent = 255;

// Compared with a folded stem, so an entry in lower case would never match.
constexpr std::u16string_view kReservedNames[] = {
    u"CON",  u"PRN",       u"AUX",       u"NUL",       u"COM1",   u"COM2",
    u"COM3", u"COM4",      u"COM5",      u"COM6",      u"COM7",   u"COM8",
    u"COM9", u"COM\u00b9", u"COM\u00b2", u"COM\u00b3", u"LPT1",   u"LPT2",
    u"LPT3", u"LPT4",      u"LPT5",      u"LPT6",      u"LPT7",   u"LPT8",
    u"LPT9", u"LPT\u00b9", u"LPT\u00b2", u"LPT\u00b3", u"CONIN$", u"CONOUT$"};

// The backslash is not listed because names are split at it before this test.
constexpr std::u16string_view kForbiddenCharacters = u"<>:\"|?*";

// For messages only: a text with an unpaired surrogate is shown as a question mark.
std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text).value_or("?");
}

/// Folds one UTF-16 unit with the C library's Unicode case mapping; only
/// ASCII when no UTF-8 locale is there to ask.
char16_t foldUnit(char16_t unit) {
    // Created on the first call and kept for the life of the process; null when the system has no
    // such locale.
    static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (unit >= 0xD800 && unit < 0xE000) {
        return unit;  // surrogates: Windows folds nothing beyond the first plane
    }
    if (utf8Locale == nullptr) {
        return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
    }
    const wint_t upper = towupper_l(unit, utf8Locale);
    // One unit must give one unit, so a mapping that needs more than 16 bits leaves the letter as
    // it was.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

// The component must not be empty, since its last character is read; windowsNameProblem skips
// empty ones.
std::optional<std::string> componentProblem(std::u16string_view component) {
    const std::string quoted = "'" + utf8(component) + "'";
    if (component.size() > kLongestComponent) {
        return quoted + " is longer than the 255 UTF-16 units a Windows file name holds";
    }
    for (const char16_t c : component) {
        if (c < 0x20) {
            return quoted + " holds a control character, which Windows does not allow in names";
        }
        if (kForbiddenCharacters.find(c) != std::u16string_view::npos) {
            // The cast loses nothing, because all the forbidden characters are ASCII.
            return quoted + " holds '" + static_cast<char>(c) +
                   "', which Windows does not allow in names";
        }
    }
    if (component.back() == u'.' || component.back() == u' ') {
        return quoted + " ends in a " + (component.back() == u'.' ? "dot" : "space") +
               ", which Windows drops from names";
    }
    // The device names are reserved whatever follows a dot, and Windows
    // ignores spaces before the dot.
    std::u16string_view stem = component.substr(0, component.find(u'.'));
    // For "con .txt" the stem is "con " and becomes "con", which folds to CON and is refused;
    // "console.txt" keeps the stem "console" and passes.
    while (!stem.empty() && stem.back() == u' ') {
        stem.remove_suffix(1);
    }
    const std::u16string folded = caseFoldedName(std::u16string(stem));
    if (std::ranges::find(kReservedNames, std::u16string_view(folded)) !=
        std::end(kReservedNames)) {
        return quoted + " is the name of a Windows device (" + utf8(folded) + ")";
    }
    return std::nullopt;
}

/// The name and each directory above it, shortest first.
std::vector<std::u16string> nameAndDirectories(const std::u16string& name) {
    std::vector<std::u16string> paths;
    // For "a\b\c.dll" this adds "a" and "a\b"; the full name follows after the loop.
    for (size_t at = name.find(u'\\'); at != std::u16string::npos; at = name.find(u'\\', at + 1)) {
        paths.push_back(name.substr(0, at));
    }
    paths.push_back(name);
    return paths;
}

// Gives the length in UTF-16 units that one placeholder expands to, with name taken without its
// braces. Case does not matter, and a name that matches none of the tests counts as a version.
size_t placeholderLength(std::u16string_view name, const TypicalRunDirectoryValues& values) {
    // C:\Users\ and a user name of the longest kind.
    constexpr size_t kProfile = 9 + 20;
    constexpr size_t kDownloads = kProfile + 10;  // \Downloads
    auto is = [&](std::u16string_view known) {
        return caseFoldedName(std::u16string(name)) == known;
    };
    // The 1 is the backslash: "app.exe" gives 39 + 1 + 7 = 47, and PROGRAM_BASE then gives 43.
    const size_t programLength = kDownloads + 1 + values.launcherFileName.size();
    if (is(u"TEMP")) {
        return kProfile + 19;  // \AppData\Local\Temp
    }
    if (is(u"HOME")) {
        return kProfile;
    }
    if (is(u"CACHE_DIR")) {
        return kProfile + 14;  // \AppData\Local
    }
    if (is(u"PROGRAM")) {
        return programLength;
    }
    if (is(u"PROGRAM_BASE")) {
        // The size test comes first because size() - 4 would wrap around for a shorter name.
        const bool exe =
            values.launcherFileName.size() >= 4 &&
            caseFoldedName(values.launcherFileName.substr(values.launcherFileName.size() - 4)) ==
                u".EXE";
        return programLength - (exe ? 4 : 0);
    }
    if (is(u"PROGRAM_DIR")) {
        return kDownloads;
    }
    if (is(u"PID")) {
        return 10;  // 4294967295
    }
    if (is(u"TIME")) {
        return 20;  // a 64-bit count of 100 ns intervals
    }
    if (is(u"TIME_US")) {
        return 6;
    }
    if (is(u"RANDOM")) {
        return 11;
    }
    if (is(u"DIGEST")) {
        return 16;
    }
    if (is(u"COMPANY")) {
        return values.company.size();
    }
    if (is(u"PRODUCT")) {
        return values.product.size();
    }
    return values.version.size();  // VERSION, FILE_VERSION, PRODUCT_VERSION
}

}  // namespace

std::u16string caseFoldedName(const std::u16string& name) {
    std::u16string folded = name;
    // Works unit by unit, so the folded name is exactly as long as the original.
    std::ranges::transform(folded, folded.begin(), foldUnit);
    return folded;
}

std::optional<std::string> windowsNameProblem(const std::u16string& name) {
    size_t start = 0;
    while (true) {
        const size_t end = name.find(u'\\', start);
        // Without a further backslash the count is npos, and substr then takes the rest of the
        // name.
        const std::u16string_view component = std::u16string_view(name).substr(
            start, end == std::u16string::npos ? end : end - start);
        // Leading, trailing and doubled backslashes give empty components, which are passed over.
        if (!component.empty()) {
            if (auto problem = componentProblem(component)) {
                return problem;
            }
        }
        if (end == std::u16string::npos) {
            return std::nullopt;
        }
        start = end + 1;
    }
}

std::optional<std::pair<std::u16string, std::u16string>> firstCaseClash(
    const std::vector<std::u16string>& names) {
    // With "Lib\a.dll" and "lib\b.dll", "Lib" is stored under LIB and "lib" then finds it with
    // another spelling, so that pair is returned.
    std::map<std::u16string, std::u16string> seen;  // folded -> as first spelt
    for (const std::u16string& name : names) {
        for (const std::u16string& path : nameAndDirectories(name)) {
            const auto [at, inserted] = seen.emplace(caseFoldedName(path), path);
            // The same spelling again is no clash; a directory turns up once for every file below
            // it.
            if (!inserted && at->second != path) {
                return std::pair{at->second, path};
            }
        }
    }
    return std::nullopt;
}

// Adds up literal characters and expanded placeholders: "{TEMP}\app" gives 48 + 4 = 52.
size_t typicalRunDirectoryLength(const std::u16string& spec,
                                 const TypicalRunDirectoryValues& values) {
    size_t length = 0;
    for (size_t i = 0; i < spec.size(); ++i) {
        // A brace that is never closed counts as an ordinary character.
        const size_t close = spec[i] == u'{' ? spec.find(u'}', i) : std::u16string::npos;
        if (close == std::u16string::npos) {
            ++length;
            continue;
        }
        length += placeholderLength(std::u16string_view(spec).substr(i + 1, close - i - 1), values);
        // Continues after the closing brace, since the loop adds one.
        i = close;
    }
    return length;
}

}  // namespace pack
