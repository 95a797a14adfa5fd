/*
 * Tests the steps that bring paths into one comparable form: resolveFinalPath,
 * shortenDirectoryPart and makeFullPath, each of which rewrites a buffer in place, and
 * ownExecutablePath, whose normalised form shows the effect of the first two. A test tells the
 * fake which path maps to which, runs the step and compares the text, often together with the log
 * of system calls. Results that do not fit must end in a fatal stop, so these limits are tested at
 * the exact size and one character below it. Tests of ownExecutablePath run in a forked child
 * because its results are cached for the life of the process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "naming/windows_paths.h"
#include "windows_naming_fixture.h"

namespace {

using fake_win32::toUtf8;
using Calls = std::vector<std::string>;

/// Runs an in-place operation on path in a heap buffer of exactly capacity
/// characters, so the sanitizer build catches any access past it.
template <typename Operation>
std::string inPlace(const std::u16string& path, size_t capacity, Operation operation) {
    auto buffer = std::make_unique<char16_t[]>(capacity);
    // The terminator is copied as well, so path must be shorter than capacity. A test that uses a
    // tight capacity has to leave room for its input, not just for the result.
    std::copy_n(path.c_str(), path.size() + 1, buffer.get());
    operation(buffer.get(), capacity);
    return toUtf8(buffer.get());
}

std::string resolved(const std::u16string& path, size_t capacity = kOwnPathCapacity) {
    return inPlace(path, capacity, resolveFinalPath);
}

std::string shortened(const std::u16string& path, size_t capacity = kOwnPathCapacity) {
    return inPlace(path, capacity, shortenDirectoryPart);
}

using PathNormalisationTest = WindowsNamingTest;
using PathNormalisationDeathTest = WindowsNamingTest;

struct FinalPathCase {
    const char* label;
    std::u16string finalPath;
    std::string expected;
};

TEST_F(PathNormalisationTest, FinalPathLosesTheLongPathPrefixBeforeADriveOrServer) {
    // The prefix goes only where a usable path remains: before a drive letter with its colon, or
    // before UNC\, which is replaced by two backslashes. So \\?\UNC\server\share becomes
    // \\server\share. A volume name means nothing without the prefix and keeps it, as does a lone
    // letter with no colon.
    const std::vector<FinalPathCase> cases = {
        {"drive", u"\\\\?\\C:\\Apps\\Tool.exe", "C:\\Apps\\Tool.exe"},
        {"UNC", u"\\\\?\\UNC\\server\\share\\tool.exe", "\\\\server\\share\\tool.exe"},
        {"volume", u"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\tool.exe",
         "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\tool.exe"},
        {"no prefix", u"C:\\tool.exe", "C:\\tool.exe"},
        {"prefix alone", u"\\\\?\\", "\\\\?\\"},
        {"prefix and a letter", u"\\\\?\\C", "\\\\?\\C"},
        {"UNC prefix alone", u"\\\\?\\UNC\\", "\\\\"},
        {"other prefix", u"\\\\.\\C:\\tool.exe", "\\\\.\\C:\\tool.exe"},
    };
    for (const FinalPathCase& c : cases) {
        SCOPED_TRACE(c.label);
        fake_win32::reset({});
        fake_win32::setFinalPath(u"C:\\Link\\tool.exe", c.finalPath);
        EXPECT_EQ(resolved(u"C:\\Link\\tool.exe"), c.expected);
        EXPECT_EQ(
            fake_win32::namingCalls(),
            (Calls{"CreateFileW C:\\Link\\tool.exe", "GetProcAddress GetFinalPathNameByHandleW",
                   "GetFinalPathNameByHandleW 4097", "CloseHandle "}));
        // The handle opened to query the file must be closed again, whatever form the result has.
        EXPECT_EQ(fake_win32::openQueryHandles(), 0);
    }
}

TEST_F(PathNormalisationTest, FileThatCannotBeOpenedKeepsItsPathPrefixIncluded) {
    // No final path is registered here, so the fake cannot open either file. The function then
    // returns before the prefix step and makes no further call.
    EXPECT_EQ(resolved(u"\\\\?\\C:\\gone.exe"), "\\\\?\\C:\\gone.exe");
    EXPECT_EQ(resolved(u""), "");
    EXPECT_EQ(fake_win32::namingCalls(),
              (Calls{"CreateFileW \\\\?\\C:\\gone.exe", "CreateFileW "}));
}

TEST_F(PathNormalisationTest, PrefixStepRunsWithoutTheFinalPathFunctionOrItsResult) {
    // Registering a final path is also what lets the fake open the file. The D: target would show
    // up in the result if it were used by mistake.
    fake_win32::setFinalPath(u"\\\\?\\C:\\tool.exe", u"\\\\?\\D:\\elsewhere.exe");
    fake_win32::removeFinalPathFunction();
    EXPECT_EQ(resolved(u"\\\\?\\C:\\tool.exe"), "C:\\tool.exe");
    EXPECT_EQ(fake_win32::namingCalls(),
              (Calls{"CreateFileW \\\\?\\C:\\tool.exe", "GetProcAddress GetFinalPathNameByHandleW",
                     "CloseHandle "}));
    EXPECT_EQ(fake_win32::openQueryHandles(), 0);

    // A failed call (result 0) leaves the buffer as it was; the prefix still goes.
    fake_win32::reset({});
    fake_win32::setFinalPath(u"\\\\?\\UNC\\s\\x", u"\\\\?\\D:\\elsewhere.exe");
    fake_win32::failFinalPath();
    EXPECT_EQ(resolved(u"\\\\?\\UNC\\s\\x"), "\\\\s\\x");
    EXPECT_EQ(fake_win32::openQueryHandles(), 0);
}

TEST_F(PathNormalisationTest, FinalPathThatFitsExactlyIsTaken) {
    fake_win32::setFinalPath(u"x", u"\\\\?\\C:\\abc");  // 10 characters
    // The ten characters and the terminator need 11. The fit is decided while the prefix is still
    // there, although the result has only six characters.
    EXPECT_EQ(resolved(u"x", 11), "C:\\abc");
}

TEST_F(PathNormalisationDeathTest, FinalPathBeyondTheCapacityIsFatalStop) {
    fake_win32::setFinalPath(u"x", u"\\\\?\\C:\\abc");
    // One character less than needed is fatal, even though the path without its prefix would have
    // fitted.
    EXPECT_EXIT(resolved(u"x", 10), ::testing::ExitedWithCode(2), kOneLineOnStderr);
}

struct ShortPathCase {
    const char* label;
    std::u16string path;
    std::string expected;
    // The expected log. A directory with a short form is looked up twice, first for the size and
    // then for the text; one without is looked up once.
    Calls calls;
};

TEST_F(PathNormalisationTest, DirectoryPartTakesItsShortFormAndTheFileNameStays) {
    // The path is split at its last backslash, and only the part before it is looked up. "Launcher
    // Tool.exe" is put back as it was, although it is a long name itself. When the lookup fails,
    // the path stays unchanged.
    const std::vector<ShortPathCase> cases = {
        {"directory with a short form",
         u"C:\\Program Files\\App\\Launcher Tool.exe",
         "C:\\PROGRA~1\\App\\Launcher Tool.exe",
         {"GetShortPathNameW C:\\Program Files\\App", "GetShortPathNameW C:\\Program Files\\App"}},
        {"no backslash: the whole path, nothing appended",
         u"Long Name",
         "LONGNA~1",
         {"GetShortPathNameW Long Name", "GetShortPathNameW Long Name"}},
        {"missing directory",
         u"C:\\Gone\\tool.exe",
         "C:\\Gone\\tool.exe",
         {"GetShortPathNameW C:\\Gone"}},
        {"trailing backslash: an empty last component",
         u"C:\\Program Files\\App\\",
         "C:\\PROGRA~1\\App\\",
         {"GetShortPathNameW C:\\Program Files\\App", "GetShortPathNameW C:\\Program Files\\App"}},
        {"empty directory part", u"\\tool.exe", "\\tool.exe", {"GetShortPathNameW "}},
    };
    for (const ShortPathCase& c : cases) {
        SCOPED_TRACE(c.label);
        fake_win32::reset({});
        fake_win32::setShortPath(u"C:\\Program Files\\App", u"C:\\PROGRA~1\\App");
        fake_win32::setShortPath(u"Long Name", u"LONGNA~1");
        EXPECT_EQ(shortened(c.path), c.expected);
        EXPECT_EQ(fake_win32::namingCalls(), c.calls);
    }
}

TEST_F(PathNormalisationTest, ShortenedPathThatFitsExactlyIsTaken) {
    // The short form may be longer than the original. C:\bcd has 6 characters, \x adds 2 and the
    // terminator 1, which makes exactly 9.
    fake_win32::setShortPath(u"C:\\a", u"C:\\bcd");
    EXPECT_EQ(shortened(u"C:\\a\\x", 9), "C:\\bcd\\x");
}

TEST_F(PathNormalisationDeathTest, ShortenedPathThatDoesNotFitIsFatalStop) {
    struct Case {
        const char* label;
        std::u16string shortForm;
        size_t capacity;  // C:\a\x itself fits
    };
    // The two cases fail at different points. C:\bcdefgh has 10 characters and is too long by
    // itself; C:\bcd fits into 8 with its terminator, but adding \x raises the need to 9.
    const std::vector<Case> cases = {
        {"short form beyond the capacity", u"C:\\bcdefgh", 8},
        {"last component no longer fits", u"C:\\bcd", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake_win32::setShortPath(u"C:\\a", c.shortForm);
        EXPECT_EXIT(shortened(u"C:\\a\\x", c.capacity), ::testing::ExitedWithCode(2),
                    kOneLineOnStderr);
    }
}

TEST_F(PathNormalisationDeathTest, ShortFormThatGrowsBetweenTheCallsIsFatalStop) {
    fake_win32::setShortPath(u"C:\\Program Files", u"C:\\PROGRA~1");
    // The size learned from the first call no longer holds for the second, so the text cannot be
    // relied on and the program must stop.
    fake_win32::growShortPathsBetweenCalls();
    EXPECT_EXIT(shortened(u"C:\\Program Files\\tool.exe"), ::testing::ExitedWithCode(2),
                kOneLineOnStderr);
}

TEST_F(PathNormalisationTest, FullPathReplacesTheRunDirectoryPath) {
    fake_win32::setFullPath(u"C:\\T\\.\\onefile_1", u"C:\\T\\onefile_1");
    // The same array is input and output, so it is declared at the full capacity however short the
    // text in it is.
    char16_t path[kFullPathCapacity] = u"C:\\T\\.\\onefile_1";
    makeFullPath(path);
    EXPECT_EQ(std::u16string(path), u"C:\\T\\onefile_1");

    // The longest full path that fits: 4095 characters and the terminator.
    const std::u16string longest = u"C:\\" + std::u16string(kFullPathCapacity - 4, u'a');
    fake_win32::setFullPath(u"r", longest);
    char16_t relative[kFullPathCapacity] = u"r";
    makeFullPath(relative);
    EXPECT_EQ(std::u16string(relative), longest);
}

TEST_F(PathNormalisationDeathTest, FullPathFailureOrOverflowIsFatalStop) {
    fake_win32::setFullPath(u"long", u"C:\\" + std::u16string(kFullPathCapacity - 3, u'a'));
    for (const char16_t* runDirectory : {u"unknown", u"long"}) {
        SCOPED_TRACE(toUtf8(runDirectory));
        // copy() writes no terminator; the zeros set here end the string.
        char16_t path[kFullPathCapacity] = {};
        std::u16string(runDirectory).copy(path, kFullPathCapacity - 1);
        EXPECT_EXIT(makeFullPath(path), ::testing::ExitedWithCode(2), kOneLineOnStderr);
    }
}

TEST_F(PathNormalisationTest, OwnPathIsReadOnceInBothForms) {
    inFreshProcess([] {
        fake_win32::setModuleFileName(u"C:\\Program Files\\App\\launcher.exe");
        fake_win32::setFinalPath(u"C:\\Program Files\\App\\launcher.exe",
                                 u"\\\\?\\C:\\Program Files\\App\\Launcher.exe");
        fake_win32::setShortPath(u"C:\\Program Files\\App", u"C:\\PROGRA~1\\App");
        // The normalised form takes the capital L from the final path, loses the prefix and then
        // has its directory shortened. The plain form below stays exactly as the module name was
        // given.
        EXPECT_EQ(toUtf8(ownExecutablePath(true)), "C:\\PROGRA~1\\App\\Launcher.exe");
        EXPECT_EQ(toUtf8(ownExecutablePath(false)), "C:\\Program Files\\App\\launcher.exe");

        // A different module name would appear in the results if the path were read again.
        fake_win32::setModuleFileName(u"C:\\Other\\other.exe");
        const size_t callsBefore = fake_win32::namingCalls().size();
        EXPECT_EQ(toUtf8(ownExecutablePath(true)), "C:\\PROGRA~1\\App\\Launcher.exe");
        EXPECT_EQ(toUtf8(ownExecutablePath(false)), "C:\\Program Files\\App\\launcher.exe");
        EXPECT_EQ(fake_win32::namingCalls().size(), callsBefore) << "both forms are cached";
    });
}

TEST_F(PathNormalisationTest, TwoSpellingsOfOneExecutableNormaliseAlike) {
    // Through a directory link, and through the short name of the real directory.
    for (const char16_t* modulePath : {u"C:\\Link\\launcher.exe", u"C:\\REALDI~1\\launcher.exe"}) {
        SCOPED_TRACE(toUtf8(modulePath));
        // Each spelling needs a process of its own, since the second would otherwise get the
        // cached result of the first. Both lead to the same final path, and so to the same short
        // directory.
        inFreshProcess([modulePath] {
            fake_win32::setModuleFileName(modulePath);
            fake_win32::setFinalPath(modulePath, u"\\\\?\\C:\\Real Directory\\launcher.exe");
            fake_win32::setShortPath(u"C:\\Real Directory", u"C:\\REALDI~1");
            EXPECT_EQ(toUtf8(ownExecutablePath(true)), "C:\\REALDI~1\\launcher.exe");
        });
    }
}

TEST_F(PathNormalisationTest, OwnPathThatCannotBeReadStaysEmpty) {
    inFreshProcess([] {
        // An empty module name stands for a path that could not be read. Normalising it must
        // neither stop the program nor invent a path.
        fake_win32::setModuleFileName(u"");
        EXPECT_EQ(toUtf8(ownExecutablePath(false)), "");
        EXPECT_EQ(toUtf8(ownExecutablePath(true)), "");
    });
}

}  // namespace
