#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "naming/naming_windows.h"

// Fatal stops end with exit status 2 and exactly one line on standard error.
inline constexpr const char* kOneLineOnStderr = "^[^\n]+\n$";

/// Every test starts from the fake's defaults: an empty environment, the
/// scripted system values and no path known to the path calls.
class WindowsNamingTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_win32::reset({}); }
};

/// The Windows expansion into a heap buffer of exactly capacity characters,
/// so the sanitizer build catches any write past it; empty when it fails.
inline std::optional<std::u16string> expandWindowsSpec(std::u16string_view spec,
                                                       size_t capacity = 4096) {
    auto output = std::make_unique<char16_t[]>(capacity);
    const std::u16string terminated(spec);
    if (!expandSpec(output.get(), terminated.c_str(), capacity)) {
        return std::nullopt;
    }
    return std::u16string(output.get());
}

inline std::string utf8(const std::optional<std::u16string>& text) {
    return text ? fake_win32::toUtf8(*text) : std::string("(expansion failed)");
}

/// Runs body in a forked child, so that process-wide caches start empty and
/// stay out of the other tests; the child's failures fail the test.
template <typename Body>
void inFreshProcess(Body body) {
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
