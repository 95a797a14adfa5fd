/*
 * Checks which directories createParentDirectories asks for, and in which order, without touching
 * the disk. Each test fills a RecordingVariant with the paths it accepts, passes it in with a
 * target path and compares the recorded calls with the expected list. One template serves both
 * separators and both character widths. The last test covers the length limit, where the process
 * ends.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "attached/entry_walk.h"
#include "one_line_stderr.h"
#include "platform/wide_char.h"

namespace {

/// Records each ensureDirectory call; accepts exactly the scripted paths.
template <typename Char, Char Separator>
struct RecordingVariant {
    static constexpr Char kSeparator = Separator;
    std::set<std::basic_string<Char>> accepted;
    std::vector<std::basic_string<Char>> calls;

    // Records before it answers, so refused paths are listed too. accepted never grows, so a path
    // refused on the way up is refused again on the way down.
    bool ensureDirectory(const Char* path) {
        calls.emplace_back(path);
        return accepted.contains(path);
    }
};

using SlashVariant = RecordingVariant<char, '/'>;
using BackslashVariant = RecordingVariant<WideChar, u'\\'>;

// The last component is the file itself and is not asked for, so "f" and "/f" give no calls.
TEST(CreateParentDirectories, UpwardUntilAcceptedThenEachLevelDownOnce) {
    const struct {
        const char* path;
        std::set<std::string> accepted;
        std::vector<std::string> calls;
    } cases[] = {
        {"/r/a/b/f", {"/r/a/b"}, {"/r/a/b"}},
        {"/r/a/b/f", {"/r"}, {"/r/a/b", "/r/a", "/r", "/r/a", "/r/a/b"}},
        // Nothing accepted: the top level is tried twice, the leading '/' never.
        {"/r/a/b/f", {}, {"/r/a/b", "/r/a", "/r", "/r", "/r/a", "/r/a/b"}},
        {"r/f", {}, {"r", "r"}},
        {"a//b", {}, {"a/", "a", "a", "a/"}},
        {"f", {}, {}},
        {"/f", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SlashVariant variant{c.accepted, {}};
        createParentDirectories(variant, c.path);
        EXPECT_EQ(variant.calls, c.calls);
    }
}

TEST(CreateParentDirectories, BackslashSeparatorOverSixteenBitUnits) {
    BackslashVariant variant{{u"C:"}, {}};
    createParentDirectories(variant, u"C:\\T\\r\\run");
    std::vector<std::u16string> expected = {u"C:\\T\\r", u"C:\\T", u"C:", u"C:\\T", u"C:\\T\\r"};
    EXPECT_EQ(variant.calls, expected);

    BackslashVariant slashes{{}, {}};
    createParentDirectories(slashes, u"a/b/c");  // '/' is no separator here
    EXPECT_TRUE(slashes.calls.empty());
}

TEST(CreateParentDirectoriesDeathTest, PathOf4096CharactersIsFatalStop) {
    SlashVariant variant;
    // The slash and 4094 letters make 4095 characters, 4096 with the terminator.
    std::string fits = "/" + std::string(4094, 'a');
    createParentDirectories(variant, fits.c_str());
    std::string tooLong = fits + "a";
    EXPECT_EXIT(createParentDirectories(variant, tooLong.c_str()), ::testing::ExitedWithCode(2),
                kOneLineOnStderr);
}

}  // namespace
