/*
 * Tests expandSpec on placeholders for the program, the system folders and the package settings,
 * and on the spec that combines several of them into a run directory. Most cases go as tables
 * through checkCases, which expands each spec into a buffer of the given capacity and compares the
 * text. Failures come in two kinds that must not be mixed up: an expansion that returns false,
 * shown as kFails, and a fatal stop, which needs a death test. The fake's settings and call log
 * last for the whole test unless it is reset.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "platform/win32_spec_values.h"
#include "windows_naming_fixture.h"

namespace {

// Must be the same text that utf8 gives for nullopt, or cases that expect a failure would not
// match.
const std::string kFails = "(expansion failed)";

struct SpecCase {
    std::u16string spec;
    std::string expected;  // kFails: expandSpec returns false
    // Counted in characters and including the terminator.
    size_t capacity = 4096;
};

// Does not reset the fake between cases, so settings made before the call apply to the whole table
// and logged calls add up.
void checkCases(const std::vector<SpecCase>& cases) {
    for (const SpecCase& c : cases) {
        SCOPED_TRACE("spec '" + fake_win32::toUtf8(c.spec) + "', capacity " +
                     std::to_string(c.capacity));
        EXPECT_EQ(utf8(expandWindowsSpec(c.spec, c.capacity)), c.expected);
    }
}

using SpecExpansionWindowsTest = WindowsNamingTest;
using SpecExpansionWindowsDeathTest = WindowsNamingTest;

struct ProgramCase {
    std::u16string argument;
    std::string program, base, directory;
};

TEST_F(SpecExpansionWindowsTest, ProgramPlaceholdersUseArgumentZeroAsTyped) {
    // The base drops a final .exe in any letter case, but not one followed by more text. The
    // directory ends before the last backslash; without a backslash the argument stays whole, so
    // tool.exe is its own directory, while \tool.exe leaves an empty one.
    const std::vector<ProgramCase> cases = {
        {u"C:\\Apps\\Tool.EXE", "C:\\Apps\\Tool.EXE", "C:\\Apps\\Tool", "C:\\Apps"},
        {u"tool", "tool", "tool", "tool"},
        {u"tool.exe", "tool.exe", "tool", "tool.exe"},
        {u".exe", ".exe", "", ".exe"},
        {u"..\\bin\\tool.exe.bak", "..\\bin\\tool.exe.bak", "..\\bin\\tool.exe.bak", "..\\bin"},
        // The other slash is no separator in this build.
        {u"C:/Apps/tool.exe", "C:/Apps/tool.exe", "C:/Apps/tool", "C:/Apps/tool.exe"},
        {u"\\tool.exe", "\\tool.exe", "\\tool", ""},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(fake_win32::toUtf8(c.argument));
        fake_win32::setProgramArgument(c.argument);
        EXPECT_EQ(utf8(expandWindowsSpec(u"{PROGRAM}")), c.program);
        EXPECT_EQ(utf8(expandWindowsSpec(u"{program_base}")), c.base);
        EXPECT_EQ(utf8(expandWindowsSpec(u"{Program_Dir}")), c.directory);
    }
    // The nested value is cut alone, never the text before it.
    fake_win32::setProgramArgument(u"tool");
    // A search for the last backslash through the whole output would find the one after x and
    // wrongly give C:\x.
    checkCases({{u"C:\\x\\{PROGRAM_DIR}", "C:\\x\\tool"}, {u"a.exe{PROGRAM_BASE}", "a.exetool"}});
}

TEST_F(SpecExpansionWindowsDeathTest, ProgramWithoutArgumentZeroIsFatalStop) {
    fake_win32::setProgramArgument(std::nullopt);
    for (const char16_t* spec : {u"{PROGRAM}", u"{PROGRAM_BASE}", u"{PROGRAM_DIR}"}) {
        SCOPED_TRACE(fake_win32::toUtf8(spec));
        EXPECT_EXIT(expandWindowsSpec(spec), ::testing::ExitedWithCode(2), kOneLineOnStderr);
    }
}

TEST_F(SpecExpansionWindowsTest, TemporaryPathLandsInTheOutputWithoutTrailingBackslashes) {
    checkCases({
        {u"{TEMP}", "C:\\Users\\tester\\AppData\\Local\\Temp"},
        {u"{temp}\\onefile", "C:\\Users\\tester\\AppData\\Local\\Temp\\onefile"},
    });
    // The call gets the end of the output and exactly the capacity left.
    fake_win32::reset({});
    // Two characters are already written, so 98 of the 100 remain for the call.
    checkCases({{u"ab{TEMP}", "abC:\\Users\\tester\\AppData\\Local\\Temp", 100}});
    EXPECT_EQ(fake_win32::namingCalls(), std::vector<std::string>{"GetTempPathW 98"});

    // Seven characters with the three trailing backslashes. They must fit together with the
    // terminator before they are trimmed, hence the capacity of 8 below, or 9 after one leading
    // character.
    fake_win32::setTemporaryPath(u"C:\\T\\\\\\");
    checkCases({
        {u"{TEMP}", "C:\\T"},
        // A path that fits exactly, its terminator included, is taken.
        {u"{TEMP}", "C:\\T", 8},
        {u"x{TEMP}", "xC:\\T", 9},
    });
    // A forward slash at the end is not trimmed.
    fake_win32::setTemporaryPath(u"C:\\T/");
    checkCases({{u"{TEMP}", "C:\\T/"}});
}

TEST_F(SpecExpansionWindowsTest, FailedTemporaryPathFailsTheExpansion) {
    // A call that fails makes the expansion return false, whereas a path that is too long is a
    // fatal stop.
    fake_win32::failTemporaryPath();
    checkCases({{u"{TEMP}\\onefile", kFails}});
}

TEST_F(SpecExpansionWindowsDeathTest, TemporaryPathTooLongIsFatalStop) {
    fake_win32::setTemporaryPath(u"C:\\T\\");  // 5 characters
    // Each case leaves 5 characters for the call: 5 - 0, 6 - 1 and 8 - 3. The path needs 6 with
    // its terminator, and it makes no difference that the trimmed C:\T would fit.
    for (const SpecCase& c : std::vector<SpecCase>{
             {u"{TEMP}", kFails, 5}, {u"x{TEMP}", kFails, 6}, {u"xyz{TEMP}", kFails, 8}}) {
        SCOPED_TRACE(fake_win32::toUtf8(c.spec));
        EXPECT_EXIT(expandWindowsSpec(c.spec, c.capacity), ::testing::ExitedWithCode(2),
                    kOneLineOnStderr);
    }
}

TEST_F(SpecExpansionWindowsTest, HomeAndCacheDirectoryFromTheUsersFolders) {
    checkCases({
        {u"{HOME}", "C:\\Users\\tester"},
        {u"{CACHE_DIR}\\x", "C:\\Users\\tester\\AppData\\Local\\x"},
    });
    // One folder lookup for each placeholder, in the order of the table.
    EXPECT_EQ(fake_win32::namingCalls(),
              (std::vector<std::string>{"SHGetFolderPathW 40", "SHGetFolderPathW 28"}));

    fake_win32::setHomeDirectory(u"C:\\");
    fake_win32::setLocalAppData(u"D:\\Cache\\\\");
    checkCases({{u"{HOME}", "C:"}, {u"{CACHE_DIR}", "D:\\Cache"}});
}

TEST_F(SpecExpansionWindowsTest, FolderResultOtherThanOkFailsTheExpansion) {
    // Not negative, so a check for negative codes alone would take it for success.
    constexpr win32::ResultCode kFalse = 1;  // S_FALSE: not S_OK either
    constexpr win32::ResultCode kInvalidArgument = -2147024809;
    for (win32::ResultCode result : {kFalse, kInvalidArgument}) {
        SCOPED_TRACE(result);
        fake_win32::reset({});
        fake_win32::failFolder(win32::kFolderProfile, result);
        fake_win32::failFolder(win32::kFolderLocalAppData, result);
        checkCases({{u"{HOME}", kFails}, {u"{CACHE_DIR}", kFails}});
    }
}

TEST_F(SpecExpansionWindowsTest, PackageSettingsAndUnknownNames) {
    // The prebuilt launcher's defaults, which the packer replaces.
    const std::string company = "Talvex";
    const std::string product = "Onefile Application";
    // One setting serves three names: VERSION, FILE_VERSION and PRODUCT_VERSION. Names must match
    // as a whole, so VERSIONS is unknown and fails the expansion.
    const std::string version = "1.0.0";
    checkCases({
        {u"{COMPANY}", company},
        {u"{product}", product},
        {u"{VERSION}", version},
        {u"{FILE_VERSION}", version},
        {u"{PRODUCT_VERSION}\\{COMPANY}", version + "\\" + company},
        {u"{NOPE}", kFails},
        {u"{}", kFails},
        {u"{VERSIONS}", kFails},
    });
}

TEST_F(SpecExpansionWindowsTest, BuiltInSpecNamesTheRunDirectory) {
    // The remainder within the second is 4567891 units of 100 nanoseconds, which gives the 456789
    // expected in the name.
    fake_win32::setSystemTime(133000000004567891);
    std::optional<std::u16string> path =
        expandWindowsSpec(u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}");
    ASSERT_TRUE(path);
    const std::string prefix = "C:\\Users\\tester\\AppData\\Local\\Temp\\onefile_4242_456789_";
    std::string text = fake_win32::toUtf8(*path);
    // Asserted and not just expected, because the substr calls below count 11 characters back from
    // the end and need a text at least that long.
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.size(), prefix.size() + 11) << text;
    EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_RANDOM"),
              path->substr(path->size() - 11));
    EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_TIME_US"), u"456789");
    // The spec has no {TIME}, so its variable must stay unset; expanding {TIME_US} does not store
    // the start time as well.
    EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_START"), std::nullopt);
}

}  // namespace
