/*
 * Checks the package options and patches them into the settings record inside a launcher's image.
 * applyPackageOptions verifies the record, then writes the run directory and either the Linux
 * launch texts or the Windows package texts; placeAttachedData fills in where the data lies, and
 * windowsTextsOf reads the Windows texts back. Fields are found by their offset in the record
 * structs, added to the record's offset in the image. A text is checked against its field's
 * capacity before the field is touched, and an option that is not given leaves its field as the
 * launcher has it.
 */
#include "package_record.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "attached/package_settings.h"
#include "pack_error.h"
#include "unicode_names.h"

namespace pack {

namespace {

// Both records start with the common part, whose fields lie at the same
// offsets whatever the character type.
using CommonRecord = PackageSettings<char>;
using LinuxRecord = LinuxPackageSettings;
using WindowsRecord = WindowsPackageSettings<char16_t>;

// Counted from the start of the record; RecordLocation::fileOffset must be added to get a place in
// the image.
constexpr uint64_t kOffsetField = offsetof(CommonRecord, attachedDataOffset);
constexpr uint64_t kLengthField = offsetof(CommonRecord, attachedDataLength);
constexpr uint64_t kChecksumField = offsetof(CommonRecord, attachedDataChecksum);
constexpr uint64_t kFileSizeField = offsetof(CommonRecord, packedFileSize);
constexpr uint64_t kSpecField = offsetof(CommonRecord, runDirectorySpec);
constexpr uint64_t kRunDirectoryKindField = offsetof(CommonRecord, runDirectoryKind);
constexpr uint64_t kArgv0Field = offsetof(LinuxRecord, argv0);
constexpr uint64_t kArgumentCountField = offsetof(LinuxRecord, argumentCount);
constexpr uint64_t kEnvironmentCountField = offsetof(LinuxRecord, environmentCount);
constexpr uint64_t kArgumentsField = offsetof(LinuxRecord, arguments);
constexpr uint64_t kEnvironmentField = offsetof(LinuxRecord, environment);
constexpr uint64_t kCompanyField = offsetof(WindowsRecord, companyName);
constexpr uint64_t kProductField = offsetof(WindowsRecord, productName);
constexpr uint64_t kVersionField = offsetof(WindowsRecord, versionText);

// The placeholders that each launcher's spec expansion knows (src/naming).
constexpr std::string_view kLinuxPlaceholders[] = {
    "TEMP",      "PROGRAM", "PROGRAM_BASE", "PROGRAM_DIR", "PID",   "HOME",
    "CACHE_DIR", "RANDOM",  "TIME_US",      "TIME",        "DIGEST"};
// These come on top of the list above, which is accepted for both targets.
constexpr std::string_view kWindowsOnlyPlaceholders[] = {"COMPANY", "PRODUCT", "VERSION",
                                                         "FILE_VERSION", "PRODUCT_VERSION"};

// Folds only the letters a to z, whatever the locale, so "Temp" matches "TEMP" while bytes of
// other characters must be identical.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        return upper(x) == upper(y);
    });
}

bool isKnownPlaceholder(std::string_view name, Target target) {
    auto matches = [&](std::string_view known) { return equalsIgnoringAsciiCase(name, known); };
    return std::ranges::any_of(kLinuxPlaceholders, matches) ||
           (target == Target::Windows && std::ranges::any_of(kWindowsOnlyPlaceholders, matches));
}

std::string knownPlaceholderList(Target target) {
    std::string list;
    auto add = [&](std::string_view name) {
        // Builds "{TEMP}, {PROGRAM}, {PROGRAM_BASE}" and so on; only the first name goes without a
        // comma.
        list += (list.empty() ? "{" : ", {") + std::string(name) + "}";
    };
    std::ranges::for_each(kLinuxPlaceholders, add);
    if (target == Target::Windows) {
        std::ranges::for_each(kWindowsOnlyPlaceholders, add);
    }
    return list;
}

// Converts an option's text for a Windows field. A NUL is refused because it would cut the text
// short: readTextField stops at the first zero unit.
std::u16string utf16Option(const std::string& option, const std::string& text) {
    std::optional<std::u16string> converted = utf8ToUtf16(text);
    if (!converted) {
        throw PackError(option + " is not valid UTF-8");
    }
    if (converted->find(u'\0') != std::u16string::npos) {
        throw PackError(option + " holds a NUL character");
    }
    return *converted;
}

// The capacity includes the terminator, so a field of 64 units takes a text of 63. Both lengths
// count units of the field, and width only chooses the unit named in the message.
void checkTextFits(size_t length, size_t capacity, unsigned width, const std::string& option) {
    if (length + 1 > capacity) {
        throw PackError(option + " is too long: the launcher holds at most " +
                        std::to_string(capacity - 1) +
                        (width == 1 ? " bytes" : " UTF-16 code units"));
    }
}

/// Writes text and its terminator into a field of capacity characters of the
/// given width, little-endian, and zeros the rest of the field.
void writeTextField(ImageBytes& launcher, uint64_t offset, size_t capacity,
                    const std::u16string& text, unsigned width, const std::string& option) {
    checkTextFits(text.size(), capacity, width, option);
    std::span<unsigned char> field = launcher.mutableRange(offset, capacity * width);
    // This also supplies the terminator: the loop below writes the text alone, and checkTextFits
    // has kept one unit free for it.
    std::ranges::fill(field, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        for (unsigned b = 0; b < width; ++b) {
            // With width 2, the unit 0x20AC is stored as AC 20. With width 1 only the low byte is
            // kept, so callers must pass units no larger than 0xFF.
            field[i * width + b] = static_cast<unsigned char>(text[i] >> (8 * b));
        }
    }
}

// Reads two-byte units, so it fits the texts of a Windows record and not the one-byte fields of a
// Linux one. The search for the terminator ends at the capacity, so a damaged field is reported
// and not read past its end.
std::u16string readTextField(const ImageBytes& launcher, uint64_t offset, size_t capacity) {
    std::u16string text;
    for (size_t i = 0; i < capacity; ++i) {
        const auto unit = static_cast<char16_t>(launcher.u16(offset + 2 * i));
        if (unit == 0) {
            return text;
        }
        text += unit;
    }
    launcher.fail("a text of its package settings has no terminator");
}

/// The texts one after the other, each with its terminator, as the record
/// holds them; PackError when they do not fit.
std::string joinedTexts(const std::vector<std::string>& texts, const std::string& option) {
    std::string joined;
    for (const std::string& text : texts) {
        if (text.find('\0') != std::string::npos) {
            throw PackError(option + " holds a NUL character");
        }
        joined += text;
        joined += '\0';
    }
    // Terminators count towards the limit: "-v" and "run" take 7 bytes. The texts may fill the
    // field exactly.
    if (joined.size() > kLaunchTextCapacity) {
        throw PackError("the " + option + " texts take " + std::to_string(joined.size()) +
                        " bytes with their terminators; the launcher holds at most " +
                        std::to_string(kLaunchTextCapacity));
    }
    return joined;
}

void writeLaunchTexts(ImageBytes& launcher, uint64_t field, uint64_t countField,
                      const std::vector<std::string>& texts, const std::string& option) {
    const std::string joined = joinedTexts(texts, option);
    std::span<unsigned char> bytes = launcher.mutableRange(field, kLaunchTextCapacity);
    std::ranges::fill(bytes, 0);
    std::ranges::copy(joined, bytes.begin());
    // An empty text is a lone terminator and looks like the zeros that pad the field; only the
    // count tells the two apart.
    launcher.setU32(countField, static_cast<uint32_t>(texts.size()));
}

/// The persistent run directory's default place: below the user's cache
/// directory, named after the package and the digest of what it holds.
std::string cachedRunDirectorySpec(Target target, const std::string& name) {
    std::string safeName;
    for (const char c : name) {
        // Works on bytes, so each byte of a multi-byte UTF-8 character becomes its own '_'.
        // Slashes and braces are replaced too, as they would add a directory level or a
        // placeholder to the spec.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        safeName += plain ? c : '_';
    }
    // A leading dot would make a hidden directory on Linux, and an empty name would leave one that
    // starts with '-'. So ".cfg" becomes "app.cfg" and an empty name becomes "app".
    if (safeName.empty() || safeName.front() == '.') {
        safeName = "app" + safeName;
    }
    const char* separator = target == Target::Windows ? "\\" : "/";
    // For the name "my tool" on Linux this gives {CACHE_DIR}/onefile/my_tool-{DIGEST}.
    return std::string("{CACHE_DIR}") + separator + "onefile" + separator + safeName + "-{DIGEST}";
}

// Ignores letter case just as isKnownPlaceholder does, so "{digest}" counts as well.
bool namesTheDigest(const std::string& spec) {
    const std::string_view placeholder = "{DIGEST}";
    // Written as a sum because subtracting the placeholder's length from that of a shorter spec
    // would wrap around.
    for (size_t at = 0; at + placeholder.size() <= spec.size(); ++at) {
        if (equalsIgnoringAsciiCase(std::string_view(spec).substr(at, placeholder.size()),
                                    placeholder)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Calls joinedTexts only for its checks on NUL characters and total size and drops the results.
void checkLaunchTexts(const PackageOptions& options) {
    joinedTexts(options.arguments, "--arg");
    joinedTexts(options.environment, "--env");
    for (const std::string& assignment : options.environment) {
        const size_t equals = assignment.find('=');
        // Only the first '=' matters: "A=" and "A=b=c" pass, while "A" and "=b" are refused.
        if (equals == std::string::npos || equals == 0) {
            throw PackError("--env takes NAME=VALUE, not \"" + assignment + "\"");
        }
    }
}

// Takes UTF-8 but measures UTF-16 code units, so a character above U+FFFF uses two of them.
void checkWindowsText(const std::string& text, const std::string& option) {
    checkTextFits(utf16Option(option, text).size(), kPackageTextCapacity, 2, option);
}

// Checks the length in the units of the target's field, then walks the braces. Placeholders may
// not nest, must be closed and must have a name known for the target: "{CACHE_DIR}/x-{PID}"
// passes, while "{{PID}}", "a}", "{PID" and "{}" are refused.
void checkRunDirectorySpec(const std::string& text, Target target) {
    const std::string option = "--run-directory";
    if (text.empty()) {
        throw PackError(option + " is empty");
    }
    if (target == Target::Windows) {
        checkTextFits(utf16Option(option, text).size(), kRunDirectorySpecCapacity, 2, option);
    } else {
        checkTextFits(text.size(), kRunDirectorySpecCapacity, 1, option);
    }
    // Index of the '{' that still waits for its '}', or npos outside a placeholder.
    size_t open = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            if (open != std::string::npos) {
                throw PackError(option + " opens a placeholder inside another one: \"" + text +
                                "\"");
            }
            open = i;
        } else if (text[i] == '}') {
            if (open == std::string::npos) {
                throw PackError(option + " has a '}' without its '{': \"" + text + "\"");
            }
            // For "{PID}" at the start of the text, open is 0 and i is 4, which gives the three
            // characters from index 1.
            const std::string name = text.substr(open + 1, i - open - 1);
            if (!isKnownPlaceholder(name, target)) {
                throw PackError(option + ": the " + targetName(target) +
                                " launcher knows no placeholder {" + name + "}; it knows " +
                                knownPlaceholderList(target));
            }
            open = std::string::npos;
        }
    }
    if (open != std::string::npos) {
        throw PackError(option + " leaves a placeholder open: \"" + text + "\"");
    }
}

// Options are checked and written in turn, so when a later one throws, the image may already hold
// some of the earlier ones and must not be used.
void applyPackageOptions(ImageBytes& launcher, const RecordLocation& record, Target target,
                         const PackageOptions& options) {
    const uint64_t expectedSize =
        target == Target::Windows ? sizeof(WindowsRecord) : sizeof(LinuxRecord);
    const auto magic = launcher.range(record.fileOffset, sizeof kPackageSettingsMagic);
    // A record larger than the struct is accepted; in a smaller one the writes below could land
    // outside the record.
    if (record.size < expectedSize ||
        !std::ranges::equal(magic, std::span(kPackageSettingsMagic))) {
        launcher.fail(
            "its package settings are not those of this packer (a launcher of another version?)");
    }
    // A copy, so that --cache can fill in its default place while the options stay as they were
    // given.
    std::optional<std::string> runDirectory = options.runDirectory;
    if (options.cache) {
        if (!runDirectory) {
            runDirectory = cachedRunDirectorySpec(target, options.cacheName);
        } else if (!namesTheDigest(*runDirectory)) {
            throw PackError(
                "--cache needs {DIGEST} in --run-directory, so that two packages never share a "
                "directory");
        }
        // Without --cache this field is not touched, and a spec then needs no {DIGEST}.
        launcher.setU32(record.fileOffset + kRunDirectoryKindField, kRunDirectoryCached);
    }
    if (runDirectory) {
        checkRunDirectorySpec(*runDirectory, target);
        if (target == Target::Windows) {
            writeTextField(launcher, record.fileOffset + kSpecField, kRunDirectorySpecCapacity,
                           utf16Option("--run-directory", *runDirectory), 2, "--run-directory");
        } else {
            // The Linux launcher takes the spec as bytes: one byte per field unit.
            std::u16string bytes;
            for (const unsigned char byte : *runDirectory) {
                bytes += static_cast<char16_t>(byte);
            }
            // The Windows branch gets the same check from utf16Option.
            if (bytes.find(u'\0') != std::u16string::npos) {
                throw PackError("--run-directory holds a NUL character");
            }
            writeTextField(launcher, record.fileOffset + kSpecField, kRunDirectorySpecCapacity,
                           bytes, 1, "--run-directory");
        }
    }
    // After their common part the two records hold different fields, so the Linux case returns
    // before any offset of the Windows record is used.
    if (target != Target::Windows) {
        checkLaunchTexts(options);
        if (options.argv0) {
            launcher.setU32(record.fileOffset + kArgv0Field, *options.argv0);
        }
        // An empty list writes neither the texts nor their count, so what the launcher holds there
        // stays.
        if (!options.arguments.empty()) {
            writeLaunchTexts(launcher, record.fileOffset + kArgumentsField,
                             record.fileOffset + kArgumentCountField, options.arguments, "--arg");
        }
        if (!options.environment.empty()) {
            writeLaunchTexts(launcher, record.fileOffset + kEnvironmentField,
                             record.fileOffset + kEnvironmentCountField, options.environment,
                             "--env");
        }
        return;
    }
    const struct {
        // Refers to the caller's options without copying them, which is fine as the table does not
        // outlive this call.
        const std::optional<std::string>& value;
        uint64_t field;
        const char* option;
    } texts[] = {{options.company, kCompanyField, "--company"},
                 {options.product, kProductField, "--product"},
                 {options.version, kVersionField, "--version"}};
    for (const auto& text : texts) {
        if (text.value) {
            writeTextField(launcher, record.fileOffset + text.field, kPackageTextCapacity,
                           utf16Option(text.option, *text.value), 2, text.option);
        }
    }
}

// Gives the texts as they stand in the image: those that applyPackageOptions wrote, or the
// launcher's own where no option was given. The record must be a Windows one, as the offsets come
// from that struct.
WindowsTexts windowsTextsOf(const ImageBytes& launcher, const RecordLocation& record) {
    return {readTextField(launcher, record.fileOffset + kCompanyField, kPackageTextCapacity),
            readTextField(launcher, record.fileOffset + kProductField, kPackageTextCapacity),
            readTextField(launcher, record.fileOffset + kVersionField, kPackageTextCapacity)};
}

// Writes only fields of the common part, so it serves both targets. It does not look at the magic
// itself; that check is made in applyPackageOptions.
void placeAttachedData(ImageBytes& launcher, const RecordLocation& record,
                       const AttachedDataPlace& place) {
    launcher.setU64(record.fileOffset + kOffsetField, place.offset);
    launcher.setU64(record.fileOffset + kLengthField, place.length);
    launcher.setU64(record.fileOffset + kChecksumField, place.checksum);
    launcher.setU64(record.fileOffset + kFileSizeField, place.fileSize);
}

}  // namespace pack
