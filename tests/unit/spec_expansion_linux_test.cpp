/*
 * Expands Linux specs under a chosen environment and compares the text, or the failure, with a
 * table. checkCases applies the variables of one row, calls expandLinuxSpec and compares, row
 * after row, because the environment belongs to the whole process. Failure has two forms: a bad
 * spec or a literal that does not fit gives an empty optional, while a value that does not fit
 * ends the process with status 2. The second form therefore has a loop of its own built on
 * EXPECT_EXIT.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "environment_override.h"
#include "expand_linux_spec.h"
#include "one_line_stderr.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ExpansionCase {
    std::string spec;
    // Variables to set for this case; an empty optional stands for a variable that is not set at
    // all.
    Environment environment;
    std::optional<std::string> expected;  // empty: expandSpec returns false
    size_t capacity = kPathCapacity;
};

void checkCases(const std::vector<ExpansionCase>& cases) {
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE("spec '" + c.spec + "', capacity " + std::to_string(c.capacity));
        // Made inside the loop, so it is destroyed before the next case applies its own variables.
        EnvironmentOverride environment;
        for (const auto& [name, value] : c.environment) {
            environment.assign(name, value);
        }
        EXPECT_EQ(expandLinuxSpec(c.spec.c_str(), c.capacity), c.expected);
    }
}

// The same empty value as kUnset, kept under two names because one stands for a result and the
// other for a variable.
const std::optional<std::string> kFails;
const std::optional<std::string> kUnset;

// Names match in any letter case but otherwise exactly, so the blank in "{TEMP }" makes it
// unknown. An opened name that never closes is dropped without failure, while a '}' with no open
// name fails the expansion, even after a placeholder was already written.
TEST(SpecExpansionLinux, ScannerSyntax) {
    const std::string longName(2000, 'A');
    checkCases({
        {"", {}, ""},
        {"plain/text", {}, "plain/text"},
        {"{TEMP}", {{"TMPDIR", kUnset}}, "/tmp"},
        {"{temp}", {{"TMPDIR", "/t"}}, "/t"},
        {"{tEmP}/x", {{"TMPDIR", "/t"}}, "/t/x"},
        {"{}", {}, kFails},
        {"{NOPE}", {}, kFails},
        {"{TEMP }", {}, kFails},
        {"abc{TEMP", {{"TMPDIR", "/t"}}, "abc"},
        {"{a{TEMP}", {{"TMPDIR", "/t"}}, "/t"},
        {"a}b", {}, kFails},
        {"{TEMP}}", {{"TMPDIR", "/t"}}, kFails},
        {"{" + longName + "}", {}, kFails},
        // A new '{' starts over, also after a name too long for the name buffer.
        {"{" + longName + "{TEMP}", {{"TMPDIR", "/t"}}, "/t"},
        // Bytes above 127 pass through; a backslash is no separator here.
        {"\xC3\xA9/{TEMP}\\", {{"TMPDIR", "t\xFF\\"}}, "\xC3\xA9/t\xFF\\\\"},
    });
}

// An unknown name fails the whole expansion; it is neither copied through nor replaced by nothing.
TEST(SpecExpansionLinux, BuildSettingPlaceholdersAreUnknown) {
    checkCases({
        {"{COMPANY}", {}, kFails},
        {"{PRODUCT}", {}, kFails},
        {"{VERSION}", {}, kFails},
        {"{FILE_VERSION}", {}, kFails},
        {"{PRODUCT_VERSION}", {}, kFails},
    });
}

// A value of "/" is all separator and vanishes, so only the literal "/onefile" is left. For
// "/x/{TEMP}" with "///" the output is first "/x////", and the removal runs back to "/x".
TEST(SpecExpansionLinux, TemporaryDirectoryLosesTrailingSeparators) {
    checkCases({
        {"{TEMP}/onefile", {{"TMPDIR", ""}}, "/onefile"},
        {"{TEMP}/onefile", {{"TMPDIR", "/"}}, "/onefile"},
        {"{TEMP}", {{"TMPDIR", "/var/tmp///"}}, "/var/tmp"},
        // The removal reaches into the text written before the placeholder.
        {"/x/{TEMP}", {{"TMPDIR", ""}}, "/x"},
        {"/x/{TEMP}", {{"TMPDIR", "///"}}, "/x"},
    });
}

// XDG_CACHE_HOME counts only when it is an absolute path; the relative "cache" is passed over for
// .cache below the home directory. With HOME as "/" the home part shrinks to nothing and "/.cache"
// follows it, so no double slash appears.
TEST(SpecExpansionLinux, HomeAndCacheDirectory) {
    checkCases({
        {"{HOME}", {{"HOME", "/home/u/"}}, "/home/u"},
        {"{HOME}", {{"HOME", ""}}, ""},
        {"{CACHE_DIR}", {{"XDG_CACHE_HOME", kUnset}, {"HOME", "/home/u"}}, "/home/u/.cache"},
        {"{CACHE_DIR}", {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/home/u"}}, "/home/u/.cache"},
        {"{CACHE_DIR}", {{"XDG_CACHE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.cache"},
        {"{CACHE_DIR}", {{"XDG_CACHE_HOME", "/c//"}, {"HOME", "/home/u"}}, "/c"},
        {"{CACHE_DIR}", {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/"}}, "/.cache"},
        // The nested "{HOME}" removes the separator the enclosing spec wrote.
        {"x/{CACHE_DIR}", {{"XDG_CACHE_HOME", kUnset}, {"HOME", "/"}}, "x/.cache"},
    });
}

TEST(SpecExpansionLinux, HomeFallsBackToPasswordEntry) {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr) {
        GTEST_SKIP() << "no password entry for this user";
    }
    // Copied at once, because getpwuid may return static storage that a later lookup, such as one
    // made by the expansion, overwrites.
    std::string expected = entry->pw_dir;
    // "{HOME}" loses its trailing separators, so the expected text must lose them too; a home
    // directory of "/" becomes empty.
    while (!expected.empty() && expected.back() == '/') {
        expected.pop_back();
    }
    checkCases({{"{HOME}", {{"HOME", kUnset}}, expected}});
}

// "/a//" takes 4 characters and the terminator, just 5. Cut to "/a" it leaves room for "/b", and
// "/a/b" again takes 5. In the last case "/abc" and "/.cache" make 11 characters where 10 places
// hold 9.
TEST(SpecExpansionLinux, CapacityCountsTheTerminator) {
    checkCases({
        {"abcd", {}, "abcd", 5},
        {"abcde", {}, kFails, 5},
        {"", {}, "", 1},
        {"a", {}, kFails, 1},
        {"", {}, kFails, 0},
        {"{TEMP}", {{"TMPDIR", "abcd"}}, "abcd", 5},
        {"x{TEMP}", {{"TMPDIR", "abc"}}, "xabc", 5},
        {"{TEMP}ab", {{"TMPDIR", "abc"}}, kFails, 5},
        // Each removed separator gives its character back.
        {"{TEMP}/b", {{"TMPDIR", "/a//"}}, "/a/b", 5},
        // A literal that overflows inside a nested spec fails the whole expansion.
        {"{CACHE_DIR}", {{"XDG_CACHE_HOME", kUnset}, {"HOME", "/abc"}}, kFails, 10},
    });
}

// "/abcd/" needs 7 places with its terminator and stops at 6, although "/abcd" would fit after the
// removal.
TEST(SpecExpansionLinuxDeathTest, ValueOverflowIsFatalStop) {
    const std::vector<ExpansionCase> cases = {
        {"{TEMP}", {{"TMPDIR", "abcde"}}, kFails, 5},
        {"x{TEMP}", {{"TMPDIR", "abcd"}}, kFails, 5},
        // The value must fit whole before its trailing separators go.
        {"{HOME}", {{"HOME", "/abcd/"}}, kFails, 6},
        {"{CACHE_DIR}", {{"XDG_CACHE_HOME", kUnset}, {"HOME", "/abcdefghij"}}, kFails, 10},
    };
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE(c.spec);
        // In force before EXPECT_EXIT starts its child process, which has to see the same
        // variables.
        EnvironmentOverride environment;
        for (const auto& [name, value] : c.environment) {
            environment.assign(name, value);
        }
        EXPECT_EXIT(expandLinuxSpec(c.spec.c_str(), c.capacity), ::testing::ExitedWithCode(2),
                    kOneLineOnStderr);
    }
}

TEST(SpecExpansionLinux, ProgramPlaceholdersUseOwnPath) {
    const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe");
    // "{program_base}" would remove this suffix, and the expected value below is the whole path.
    ASSERT_NE(own.extension(), ".bin");
    checkCases({
        {"{PROGRAM}", {}, own.string()},
        {"{program_base}", {}, own.string()},
        {"{PROGRAM_DIR}/x", {}, own.parent_path().string() + "/x"},
    });
    EXPECT_STREQ(ownExecutablePath(), own.c_str());
}

}  // namespace
