// The shared scanner driven by small test dialects: one over bytes with a
// fake own path, to reach the "PROGRAM_BASE" and "PROGRAM_DIR" rules with any
// path, and one over 16-bit units with a backslash separator, the other
// instantiation the launchers use.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "naming/spec_expansion.h"
#include "one_line_stderr.h"
#include "platform/wide_char.h"

namespace {

// The append functions get nothing but the cursor, so the values they write are static members.
// Each Char type has its own pair, and both start null: a test must set the ones its spec uses
// before it expands.
template <typename Char>
struct FakeSources {
    static inline const Char* program = nullptr;
    static inline const Char* temp = nullptr;

    static bool appendProgram(SpecCursor<Char>& out) {
        appendValue(out, program);
        return true;
    }
    static bool appendTemp(SpecCursor<Char>& out) {
        appendValue(out, temp);
        return true;
    }

    static constexpr Placeholder<Char> kPlaceholders[] = {
        {"TEMP", true, appendTemp},
        {"PROGRAM", false, appendProgram},
        {"PROGRAM_BASE", false, appendProgramBase<Char>},
        {"PROGRAM_DIR", false, appendProgramDirectory<Char>},
    };
};

constexpr SpecDialect<char> kSlashDialect{'/', ".bin", FakeSources<char>::kPlaceholders};
constexpr SpecDialect<WideChar> kBackslashDialect{u'\\', ".exe",
                                                  FakeSources<WideChar>::kPlaceholders};

template <typename Char>
struct DialectCase {
    const Char* spec;
    const Char* program;
    const Char* temp;
    // Empty when expandSpecWith is expected to return false.
    std::optional<std::basic_string<Char>> expected;
    // Counts the terminator: abcd fits in 5, abcde does not.
    size_t capacity = 4096;
};

template <typename Char>
std::optional<std::basic_string<Char>> expandWith(const SpecDialect<Char>& dialect,
                                                  const Char* spec, size_t capacity) {
    // Exactly capacity characters on the heap, so a write past the end leaves the allocation,
    // where a memory checker can see it.
    auto output = std::make_unique<Char[]>(capacity);
    if (!expandSpecWith(dialect, output.get(), spec, capacity)) {
        return std::nullopt;
    }
    return std::basic_string<Char>(output.get());
}

// Sets both sources anew for each case, so no value carries over from the case before. The trace
// gives the index, because a 16-bit spec cannot be joined to a std::string.
template <typename Char>
void checkCases(const SpecDialect<Char>& dialect, const std::vector<DialectCase<Char>>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const DialectCase<Char>& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        FakeSources<Char>::program = c.program;
        FakeSources<Char>::temp = c.temp;
        EXPECT_EQ(expandWith(dialect, c.spec, c.capacity), c.expected);
    }
}

// The directory rule cuts at the last separator and drops it, so /tool leaves nothing, while tool
// has no separator and stays whole. In the "a.b{PROGRAM_BASE}" case the output ends in .bin only
// because the literal "a.b" meets the value "in"; the rule looks at "in" alone and removes
// nothing.
TEST(SpecDialect, ProgramBaseAndDirectoryOverBytes) {
    const std::optional<std::string> fails;
    checkCases<char>(kSlashDialect,
                     {
                         {"{PROGRAM_BASE}", "/opt/app/tool.BIN", "", "/opt/app/tool"},
                         {"{PROGRAM_DIR}", "/opt/app/tool.BIN", "", "/opt/app"},
                         {"{PROGRAM_BASE}", "/opt/app/tool.bin.bak", "", "/opt/app/tool.bin.bak"},
                         {"{PROGRAM_BASE}", "tool.Bin", "", "tool"},
                         {"{PROGRAM_BASE}", ".bin", "", ""},
                         {"{PROGRAM_BASE}", "bin", "", "bin"},
                         {"{PROGRAM_DIR}", "tool", "", "tool"},
                         {"{PROGRAM_DIR}", "/tool", "", ""},
                         {"{PROGRAM_DIR}/{PROGRAM_BASE}.log", "/a/b/t.bin", "", "/a/b//a/b/t.log"},
                         // Each rule sees its own value only, never the text before it.
                         {"a.b{PROGRAM_BASE}", "in", "", "a.bin"},
                         {"/x/{PROGRAM_DIR}", "tool", "", "/x/tool"},
                         // The program is no directory: its trailing separator stays.
                         {"{PROGRAM}", "/opt/app/", "", "/opt/app/"},
                         {"{PROGRAM_BASE}{", "/p.bin", "", "/p"},
                         {"{PROGRAM_NAME}", "/p", "", fails},
                     });
}

TEST(SpecDialect, SixteenBitUnitsWithBackslashSeparator) {
    const std::optional<std::u16string> fails;
    checkCases<WideChar>(
        kBackslashDialect,
        {
            {u"{TEMP}\\onefile_1", u"", u"C:\\Users\\u\\Temp\\", u"C:\\Users\\u\\Temp\\onefile_1"},
            {u"{temp}", u"", u"C:/T/", u"C:/T/"},  // the other slash is an ordinary character
            {u"\\x\\{TEMP}", u"", u"\\\\", u"\\x"},
            {u"{PROGRAM_BASE}", u"C:\\Apps\\Tool.EXE", u"", u"C:\\Apps\\Tool"},
            {u"{Program_Dir}", u"C:\\Apps\\Tool.EXE", u"", u"C:\\Apps"},
            {u"{PROGRAM_BASE}", u"tool", u"", u"tool"},
            {u"{PROGRAM_DIR}", u"tool", u"", u"tool"},
            {u"{PROGRAM_DIR}", u"C:/Apps/tool.bin", u"", u"C:/Apps/tool.bin"},
            {u"\u00e9\u4e2d{TEMP", u"", u"", u"\u00e9\u4e2d"},
            {u"{a{TEMP}", u"", u"D:\\t", u"D:\\t"},
            {u"{}", u"", u"", fails},
            {u"a}", u"", u"", fails},
            {u"abcd", u"", u"", u"abcd", 5},
            {u"abcde", u"", u"", fails, 5},
            {u"{TEMP}", u"", u"abcd", u"abcd", 5},
        });
}

// Even the directory C:\Apps alone has 7 characters and needs 8 with its terminator. A value that
// does not fit ends the process, whereas a literal that does not fit, such as abcde in 5, only
// makes the expansion return false.
TEST(SpecDialectDeathTest, SixteenBitValueOverflowIsFatalStop) {
    FakeSources<WideChar>::program = u"C:\\Apps\\Tool.exe";
    EXPECT_EXIT(expandWith(kBackslashDialect, u"{PROGRAM_DIR}", 7), ::testing::ExitedWithCode(2),
                kOneLineOnStderr);
}

}  // namespace
