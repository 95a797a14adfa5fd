#include "run/windows/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_win32.h"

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
    };
    for (const ErrorLine& example : cases) {
        ::testing::internal::CaptureStderr();
        printWindowsError("Error, x.", example.code);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), example.line);
    }
}

}  // namespace
