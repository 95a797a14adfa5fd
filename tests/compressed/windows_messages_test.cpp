/*
 * Checks the line printed to standard error for a failed Windows call, and the filling of path
 * inserts in system message texts. The printing tests capture standard error around one call and
 * compare the whole output, so a missing newline fails them too. The filling tests pass a buffer
 * with its capacity and read the buffer only after the call has returned true.
 */
#include "run/windows/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_win32.h"
#include "platform/win32_modules.h"

namespace {

struct ErrorLine {
    win32::ErrorCode code;
    const char* line;
};

TEST(PrintWindowsError, WritesMessageCodeAndTrimmedSystemText) {
    const std::vector<ErrorLine> cases = {
        {fake_win32::kErrorAccessDenied, "Error, x. ([Error 5] Access is denied.)\n"},
        // No text for the code: the line keeps its form.
        {0xDEAD, "Error, x. ([Error 57005] Unknown error)\n"},
        // A DWORD above 2^31 prints as the signed 32-bit value.
        {0x80070005, "Error, x. ([Error -2147024891] Unknown error)\n"},
        // Without a path the insert stays as the system wrote it.
        {fake_win32::kErrorBadExeFormat,
         "Error, x. ([Error 193] %1 is not a valid Win32 application.)\n"},
    };
    for (const ErrorLine& example : cases) {
        ::testing::internal::CaptureStderr();
        printWindowsError("Error, x.", example.code);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), example.line);
    }
}

TEST(PrintWindowsError, FillsTheInsertWithThePathAndNamesAModule) {
    ::testing::internal::CaptureStderr();
    // The path goes in as UTF-16 and the output is narrow, so the accented letter also tests the
    // conversion.
    printWindowsError("Error, load DLL.", fake_win32::kErrorBadExeFormat, u"C:\\r\\\u00e9.dll");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error, load DLL. ([Error 193] C:\\r\\\u00e9.dll is not a valid Win32 "
              "application.)\n");

    ::testing::internal::CaptureStderr();
    // The name is quoted between the two texts with no blank added, hence the comma that starts
    // the second one. The path does not show up, as the text of error 126 has no %1 to fill.
    printWindowsErrorNaming("Error, load DLL:", u"zlib1.dll", ", which it needs, was not found.",
                            win32::kErrorModuleNotFound, u"C:\\r\\app.dll");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error, load DLL: 'zlib1.dll', which it needs, was not found. ([Error 126] The "
              "specified module could not be found.)\n");
}

struct InsertCase {
    const char16_t* text;
    const char16_t* filled;
};

// A closed format such as !s! goes together with its %1, while an unclosed one stays as text. %12
// is a number of its own, not %1 followed by a 2.
TEST(FillMessageInserts, ReplacesTheFirstInsertAndThePercentEscapeOnly) {
    const std::vector<InsertCase> cases = {
        {u"%1 is not a valid Win32 application.", u"P is not a valid Win32 application."},
        {u"Cannot open %1!s! or %1.", u"Cannot open P or P."},
        {u"%2 and %12 stay, %1 goes", u"%2 and %12 stay, P goes"},
        {u"100%% done", u"100% done"},
        {u"a lone % and %n and %0 stay", u"a lone % and %n and %0 stay"},
        {u"unclosed %1!s format", u"unclosed P!s format"},
        {u"ends in %", u"ends in %"},
        {u"", u""},
    };
    for (const InsertCase& example : cases) {
        WideChar filled[128];
        ASSERT_TRUE(fillMessageInserts(example.text, u"P", filled, 128))
            << fake_win32::toUtf8(example.text);
        EXPECT_EQ(std::u16string(filled), example.filled) << fake_win32::toUtf8(example.text);
    }
}

TEST(FillMessageInserts, AResultPastTheCapacityIsRefusedNotCut) {
    WideChar filled[16];
    // "P1234567 is bad." is 16 units: one more than fits with the NUL.
    EXPECT_FALSE(fillMessageInserts(u"%1 is bad.", u"P1234567", filled, 16));
    // Seven units of path and eight of text make 15, so the NUL takes the last of the 16 places.
    EXPECT_TRUE(fillMessageInserts(u"%1 is bad.", u"P123456", filled, 16));
    EXPECT_EQ(std::u16string(filled), u"P123456 is bad.");
}

}  // namespace
