#include "windows_argv_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The round-trip tests are only as good as this model, so it is held to the
// documented examples first.

namespace {

using Elements = std::vector<std::u16string>;

struct SplitCase {
    std::u16string line;
    Elements runtimeLibrary;
    Elements shell;
};

TEST(WindowsArgvSplit, FollowsTheDocumentedRules) {
    const std::vector<SplitCase> cases = {
        {u"p \"a b c\" d e", {u"p", u"a b c", u"d", u"e"}, {u"p", u"a b c", u"d", u"e"}},
        {u"p \"ab\\\"c\" \"\\\\\" d", {u"p", u"ab\"c", u"\\", u"d"}, {u"p", u"ab\"c", u"\\", u"d"}},
        {u"p a\\\\\\b d\"e f\"g h",
         {u"p", u"a\\\\\\b", u"de fg", u"h"},
         {u"p", u"a\\\\\\b", u"de fg", u"h"}},
        {u"p a\\\\\\\"b c d", {u"p", u"a\\\"b", u"c", u"d"}, {u"p", u"a\\\"b", u"c", u"d"}},
        {u"p a\\\\\\\\\"b c\" d e",
         {u"p", u"a\\\\b c", u"d", u"e"},
         {u"p", u"a\\\\b c", u"d", u"e"}},
        // The splitters part ways on a doubled quote inside quotes.
        {u"p a\"b\"\" c d", {u"p", u"ab\" c d"}, {u"p", u"ab\"", u"c", u"d"}},
        // An unterminated quote runs to the end; trailing white space adds nothing.
        {u"p \"a b", {u"p", u"a b"}, {u"p", u"a b"}},
        {u"p\ta \t ", {u"p", u"a"}, {u"p", u"a"}},
        // A quoted empty argument is kept; a mere run of separators is not.
        {u"p \"\"  b", {u"p", u"", u"b"}, {u"p", u"", u"b"}},
        // Element 0: backslashes are literal, quotes only group.
        {u"\"C:\\My Apps\\l.exe\" a", {u"C:\\My Apps\\l.exe", u"a"}, {u"C:\\My Apps\\l.exe", u"a"}},
        {u"\"C:\\dir\\\" next", {u"C:\\dir\\", u"next"}, {u"C:\\dir\\", u"next"}},
        {u"\"a b\"c d", {u"a bc", u"d"}, {u"a b", u"c", u"d"}},
        {u"C:\\a\"b c\"d e", {u"C:\\ab cd", u"e"}, {u"C:\\a\"b", u"cd e"}},
        {u"", {}, {}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(splitWindowsCommandLine(c.line, WindowsSplitRules::runtimeLibrary),
                  c.runtimeLibrary);
        EXPECT_EQ(splitWindowsCommandLine(c.line, WindowsSplitRules::shell), c.shell);
    }
}

}  // namespace
