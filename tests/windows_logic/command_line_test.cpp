/*
 * Checks buildChildCommandLine from two sides: the exact text it writes, and whether the Windows
 * splitting rules turn that text back into the same arguments. buildLine hides the fixed-size
 * buffer and the raw pointers, and expectRoundTrip passes its result to splitWindowsCommandLine.
 * Fixed cases come first, then seeded random ones. The last tests fill the line to its limit and
 * beyond; there the builder ends the process, so they are death tests.
 */
#include "run/windows/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "windows_argv_split.h"

namespace {

using Arguments = std::vector<std::u16string>;

// Has no space, so the expected lines carry it without quotes.
const std::u16string kModule = u"C:\\apps\\launcher.exe";

// Builds the line for modulePath and the user's arguments. Element 0 of the
// vector handed over is null: the builder must take modulePath instead.
std::u16string buildLine(const std::u16string& modulePath, const Arguments& userArguments) {
    std::vector<const WideChar*> argv{nullptr};
    for (const std::u16string& argument : userArguments) {
        argv.push_back(argument.c_str());
    }
    // Leftovers of an earlier line must not survive.
    std::vector<WideChar> line(kChildCommandLineCapacity, u'#');
    // The count includes the null element 0, as argc would.
    buildChildCommandLine(line.data(), modulePath.c_str(), argv.data(),
                          static_cast<int>(argv.size()));
    // Reads up to the terminator that the builder wrote, so '#' characters show up in the result
    // if it comes too late.
    return std::u16string(line.data());
}

// What the child gets back: element 0 and then every user argument, empty
// ones included.
void expectRoundTrip(const std::u16string& modulePath, const Arguments& userArguments) {
    Arguments expected{modulePath};
    expected.insert(expected.end(), userArguments.begin(), userArguments.end());
    std::u16string line = buildLine(modulePath, userArguments);
    for (WindowsSplitRules rules : {WindowsSplitRules::runtimeLibrary, WindowsSplitRules::shell}) {
        EXPECT_EQ(splitWindowsCommandLine(line, rules), expected)
            << "rules " << static_cast<int>(rules) << ", line of " << line.size() << " units";
    }
}

struct LineCase {
    const char* what;
    std::u16string modulePath;
    Arguments userArguments;
    std::u16string expectedLine;
};

TEST(ChildCommandLine, WritesEachArgumentInItsForm) {
    const std::vector<LineCase> cases = {
        {"no user arguments", kModule, {}, kModule},
        {"module path with a space",
         u"C:\\My Apps\\launcher.exe",
         {u"x"},
         u"\"C:\\My Apps\\launcher.exe\" x"},
        {"space", kModule, {u"a b"}, kModule + u" \"a b\""},
        {"tab, line feed, vertical tab",
         kModule,
         {u"a\tb", u"a\nb", u"a\vb"},
         kModule + u" \"a\tb\" \"a\nb\" \"a\vb\""},
        {"trailing backslash, plain", kModule, {u"dir\\"}, kModule + u" dir\\"},
        {"trailing backslash, quoted", kModule, {u"my dir\\"}, kModule + u" \"my dir\\\\\""},
        {"escaped quote", kModule, {u"a\\\"b"}, kModule + u" \"a\\\\\\\"b\""},
        {"lone double quote", kModule, {u"\""}, kModule + u" \"\\\"\""},
        {"backslash run mid-argument, quoted",
         kModule,
         {u"a\\\\\\b c"},
         kModule + u" \"a\\\\\\b c\""},
        {"backslashes, plain",
         kModule,
         {u"\\\\server\\share\\"},
         kModule + u" \\\\server\\share\\"},
        {"empty argument first", kModule, {u"", u"x"}, kModule + u" \"\" x"},
        {"empty argument in the middle", kModule, {u"x", u"", u"y"}, kModule + u" x \"\" y"},
        {"empty argument last", kModule, {u"x", u""}, kModule + u" x \"\""},
        {"empty arguments only", kModule, {u"", u""}, kModule + u" \"\" \"\""},
        {"non-ASCII and a surrogate pair stay plain",
         kModule,
         {u"\u00e9t\u00e9", u"\U0001F600"},
         kModule + u" \u00e9t\u00e9 \U0001F600"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(buildLine(c.modulePath, c.userArguments), c.expectedLine) << c.what;
    }
}

// Without a vector not even the module path is written, although it is given: the terminator
// replaces the first '#'.
TEST(ChildCommandLine, NoArgumentVectorLeavesTheLineEmpty) {
    for (int count : {0, -1}) {
        std::vector<WideChar> line(kChildCommandLineCapacity, u'#');
        buildChildCommandLine(line.data(), kModule.c_str(), nullptr, count);
        EXPECT_EQ(line[0], 0) << "count " << count;
    }
}

TEST(ChildCommandLine, ArgumentsRoundTripThroughTheSplitters) {
    const std::vector<Arguments> cases = {
        {},
        {u"plain", u"two words", u"  leading and trailing  ", u" "},
        {u"tab\there", u"\t", u"line\nfeed", u"vertical\vtab"},
        {u"\"", u"\"\"", u"\"quoted\"", u"say \"hi\""},
        {u"C:\\dir\\", u"C:\\my dir\\", u"\\", u"\\\\", u"\\\\\\ ", u"a\\\\b"},
        {u"\\\"", u"a\\\"b", u"a\\\\\"b c", u"\\\" \\\"", u"end\\\\\""},
        {u""},
        {u"", u"", u"middle", u""},
        {u"", u"\\", u"", u"\"", u""},
        {u"\u00e9l\u00e8ve", u"\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440",
         u"\u65e5\u672c\u8a9e"},
        {u"\U0001F600", u"face \U0001F600\\", u"\"\U0001F600\""},
    };
    // The second path has a space, so each argument list also follows a quoted element 0.
    for (const std::u16string& modulePath : {kModule, std::u16string(u"C:\\My Apps\\l.exe")}) {
        for (const Arguments& arguments : cases) {
            expectRoundTrip(modulePath, arguments);
        }
    }
}

TEST(ChildCommandLine, RandomArgumentsRoundTrip) {
    // Weighted towards the characters that matter to the quoting.
    const std::u16string alphabet = u"\\\\\\\"\" \t\n\vab\u00e9";
    // The fixed seed repeats the same rounds with the same standard library, so a failure can be
    // reproduced and found by its round number.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size());  // the last one: a pair
    std::uniform_int_distribution<int> argumentCount(0, 6);
    std::uniform_int_distribution<int> argumentLength(0, 10);
    for (int round = 0; round < 2000; ++round) {
        Arguments arguments(static_cast<size_t>(argumentCount(random)));
        for (std::u16string& argument : arguments) {
            // Counts picks, not units: 0 leaves the argument empty, and a pair adds two units in
            // one pick.
            for (int i = argumentLength(random); i > 0; --i) {
                size_t index = pick(random);
                argument += index < alphabet.size() ? std::u16string(1, alphabet[index])
                                                    : std::u16string(u"\U0001F600");
            }
        }
        SCOPED_TRACE(round);
        expectRoundTrip(round % 2 == 0 ? kModule : u"C:\\My Apps\\l.exe", arguments);
    }
}

// The line holds at most 32768 characters. Module "M", a space, then one
// argument sized to land exactly on the limit or one past it.
constexpr size_t kRoomForArgument = kChildCommandLineCapacity - 1 - 2;

std::u16string plainArgument(size_t length) {
    return std::u16string(length, u'x');
}

// A quoted argument whose written form (quotes included) is length long.
std::u16string quotedArgument(size_t length) {
    // Two characters go to the quotes, and the space is what forces them. The length must be at
    // least 3, because the first character is overwritten.
    std::u16string argument(length - 2, u'x');
    argument[0] = u' ';
    return argument;
}

// Backslashes before the closing quote are doubled, so the written form of
// " " followed by n backslashes is 3 + 2n long; 32766 is reached with an odd
// extra character in front.
std::u16string trailingBackslashArgument(size_t length) {
    std::u16string argument = u" ";
    // For 32765 the remaining 32762 halves into 16381 backslashes. For 32766 it is 32763, which is
    // odd, so x takes one and 16381 backslashes follow again.
    if ((length - 3) % 2 == 1) {
        argument += u'x';
    }
    argument.append((length - 3) / 2, u'\\');
    return argument;
}

// The function returns an argument that takes exactly the given number of characters once written,
// which can be more than its own size.
struct BoundaryCase {
    const char* what;
    std::u16string (*argumentOfWrittenLength)(size_t);
};

const BoundaryCase kBoundaryCases[] = {
    {"plain", plainArgument},
    {"quoted", quotedArgument},
    {"quoted, trailing backslashes", trailingBackslashArgument},
};

TEST(ChildCommandLine, LineOfExactly32768CharactersFits) {
    for (const BoundaryCase& c : kBoundaryCases) {
        std::u16string argument = c.argumentOfWrittenLength(kRoomForArgument);
        std::u16string line = buildLine(u"M", {argument});
        // "M", the space and 32765 characters make 32767; the terminator takes the last place in
        // the buffer.
        EXPECT_EQ(line.size(), kChildCommandLineCapacity - 1) << c.what;
        EXPECT_EQ(splitWindowsCommandLine(line), (Arguments{u"M", argument})) << c.what;
    }
}

// Anchored at both ends, so that nothing else may appear on the error output.
const char* const kOverflowLine = "^Error, the child command line does not fit its buffer\\.\n$";

TEST(ChildCommandLineDeathTest, LineOnePastTheLimitStops) {
    for (const BoundaryCase& c : kBoundaryCases) {
        // One character more makes 32768, which leaves no place for the terminator.
        std::u16string argument = c.argumentOfWrittenLength(kRoomForArgument + 1);
        EXPECT_EXIT(buildLine(u"M", {argument}), testing::ExitedWithCode(2), kOverflowLine)
            << c.what;
    }
}

TEST(ChildCommandLineDeathTest, SeparatorOrEmptyArgumentPastTheLimitStops) {
    // An empty argument takes its two quotes: where one more character would
    // just fit, it does not.
    const std::u16string first = plainArgument(kRoomForArgument - 2);
    // 1 + 1 + 32763 + 1 + 1 = 32767 still fits; two quotes in place of the x would make 32768.
    EXPECT_EQ(buildLine(u"M", {first, u"x"}).size(), kChildCommandLineCapacity - 1);
    EXPECT_EXIT(buildLine(u"M", {first, u""}), testing::ExitedWithCode(2), kOverflowLine);
    // Here the first argument already fills the line, so even the separator has no room.
    EXPECT_EXIT(buildLine(u"M", {plainArgument(kRoomForArgument), u""}), testing::ExitedWithCode(2),
                kOverflowLine);
}

TEST(ChildCommandLineDeathTest, MissingArgumentStops) {
    // Element 0 may be null, as the module path replaces it; the null at index 2 lies within the
    // count of 3 and must stop the builder.
    const WideChar* argv[] = {nullptr, u"a", nullptr};
    std::vector<WideChar> line(kChildCommandLineCapacity);
    EXPECT_EXIT(buildChildCommandLine(line.data(), kModule.c_str(), argv, 3),
                testing::ExitedWithCode(2), "^Error, [^\n]*missing argument\\.\n$");
    // With a count of 1 only the module path is needed, and a null one is reported as a missing
    // argument too.
    EXPECT_EXIT(buildChildCommandLine(line.data(), nullptr, argv, 1), testing::ExitedWithCode(2),
                "^Error, [^\n]*missing argument\\.\n$");
}

}  // namespace
