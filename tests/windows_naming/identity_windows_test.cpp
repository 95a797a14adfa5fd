/*
 * Checks what {PID}, {TIME}, {TIME_US} and {RANDOM} expand to and how environment variables carry
 * a value from one expansion to the next. Tests script the fake clock, performance counter and
 * environment, expand a spec through the fixture, then compare the text, the stored variables and
 * the log of writes. The fake keeps its state for the whole of a test, so loops that need a fresh
 * value or an empty write log reset it before each case. Below the expansion, generatorSeed and
 * the environment text helpers are also called directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "naming/identity_windows.h"
#include "windows_naming_fixture.h"

namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Eleven characters of six bits hold 66 bits, two more than a 64-bit value needs. The last
// character is therefore limited to the 16 whose index in kAlphabet is a multiple of four: A is 0,
// E is 4, 8 is 60. The size is asserted first because back() must not be called on an empty
// string.
void expectRandomText(const std::string& text) {
    ASSERT_EQ(text.size(), 11u) << text;
    EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << text;
    EXPECT_NE(std::string("AEIMQUYcgkosw048").find(text.back()), std::string::npos) << text;
}

// Lists names in the order of the log. Attempts that fail are logged too, while values a test
// plants with setEnvironment are not.
std::vector<std::string> writtenNames() {
    std::vector<std::string> names;
    for (const fake_win32::EnvironmentWrite& write : fake_win32::environmentWrites()) {
        names.push_back(write.name);
    }
    return names;
}

using IdentityWindowsTest = WindowsNamingTest;
using IdentityWindowsDeathTest = WindowsNamingTest;

TEST_F(IdentityWindowsTest, ProcessIdIsOwnOrInheritedDigits) {
    struct Case {
        std::optional<std::u16string> inherited;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "4242"},
        // An empty variable counts as absent on Windows.
        {u"", "4242"},
        {u"0042", "0042"},
        {u"99999999999999999999", "99999999999999999999"},
        // The runtime's digit class decides, and it knows other scripts' digits.
        {u"\u0661\u0662", "\u0661\u0662"},
    };
    for (const Case& c : cases) {
        // For the absent variable the trace reads "(expansion failed)", which is just how utf8
        // prints nullopt.
        SCOPED_TRACE(utf8(c.inherited));
        fake_win32::reset({});
        fake_win32::setEnvironment(u"TALVEX_ONEFILE_PARENT", c.inherited);
        EXPECT_EQ(utf8(expandWindowsSpec(u"{PID}")), c.expected);
        EXPECT_TRUE(fake_win32::environmentWrites().empty()) << "PID is never stored";
    }
}

TEST_F(IdentityWindowsDeathTest, MalformedInheritedProcessIdIsFatalStop) {
    for (const char16_t* inherited : {u"12a", u" 42", u"-1", u"4 2", u"42\n"}) {
        SCOPED_TRACE(fake_win32::toUtf8(inherited));
        fake_win32::setEnvironment(u"TALVEX_ONEFILE_PARENT", inherited);
        // The expansion runs in a child process, so its exit does not end the loop. One character
        // that is not a digit is enough to stop, wherever it stands in the value.
        EXPECT_EXIT(expandWindowsSpec(u"{PID}"), ::testing::ExitedWithCode(2), kOneLineOnStderr);
    }
}

TEST_F(IdentityWindowsTest, TimeIsTheFileTimeCountInDecimalAndIsStored) {
    fake_win32::setSystemTime(133000000001234567);
    EXPECT_EQ(utf8(expandWindowsSpec(u"{TIME}")), "133000000001234567");
    EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_START"), u"133000000001234567");
    // The clock moves, yet the next expansion must repeat the first value, because it is taken
    // from the stored variable and not from the clock.
    fake_win32::setSystemTime(1);
    EXPECT_EQ(utf8(expandWindowsSpec(u"{TIME}")), "133000000001234567");
}

TEST_F(IdentityWindowsTest, TimeMicrosecondsIsTheMicrosecondWithinTheSecond) {
    struct Case {
        uint64_t fileTime;
        std::string expected;
    };
    // The count is in units of 100 nanoseconds, so the result is the count modulo 10000000,
    // divided by 10 and padded to six digits. For 133000000001234567 the remainder is 1234567,
    // which gives 123456; for the largest count it is 9551615, which gives 955161.
    const std::vector<Case> cases = {
        {133000000001234567, "123456"},
        {133000000000000000, "000000"},  // a whole second
        {133000000009999999, "999999"},
        {10, "000001"},
        {9, "000000"},                   // below one microsecond
        {0xFFFFFFFFFFFFFFFF, "955161"},  // the count is unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        // Without the reset the second case would find the value stored by the first and never
        // look at its own clock.
        fake_win32::reset({});
        fake_win32::setSystemTime(c.fileTime);
        EXPECT_EQ(utf8(expandWindowsSpec(u"{TIME_US}")), c.expected);
        EXPECT_EQ(writtenNames(), std::vector<std::string>{"TALVEX_ONEFILE_TIME_US"});
    }
}

TEST_F(IdentityWindowsTest, CachedValuesAreUsedAsTheyAre) {
    // None of these texts has the form the launcher would make itself. Unlike the inherited
    // process id, they are passed through with no check of their format.
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_TIME_US", u"abc");
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_RANDOM", u"r");
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_START", u"s");
    EXPECT_EQ(utf8(expandWindowsSpec(u"{TIME_US}{RANDOM}{TIME}")), "abcrs");
    EXPECT_TRUE(fake_win32::environmentWrites().empty());
}

TEST_F(IdentityWindowsTest, RandomTextIsMadeOnceAndRegeneratedWhenEmpty) {
    std::optional<std::u16string> first = expandWindowsSpec(u"{RANDOM}");
    ASSERT_TRUE(first);
    expectRandomText(utf8(first));
    // The counter is read once for each text made, so the number of reads shows whether a text was
    // generated or reused. The total of 2 at the end proves that the repeated expansion below read
    // nothing.
    EXPECT_EQ(fake_win32::performanceCounterReads(), 1);
    EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_RANDOM"), first);
    EXPECT_EQ(expandWindowsSpec(u"{RANDOM}"), first);

    fake_win32::setEnvironment(u"TALVEX_ONEFILE_RANDOM", u"");
    std::optional<std::u16string> regenerated = expandWindowsSpec(u"{RANDOM}");
    expectRandomText(utf8(regenerated));
    EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_RANDOM"), regenerated);
    EXPECT_EQ(fake_win32::performanceCounterReads(), 2);
}

TEST_F(IdentityWindowsTest, ValueThatCannotBeStoredIsUsedAndMadeAgainLater) {
    fake_win32::failEnvironmentWrites();
    for (int expansion = 0; expansion < 2; ++expansion) {
        expectRandomText(utf8(expandWindowsSpec(u"{RANDOM}")));
        EXPECT_EQ(utf8(expandWindowsSpec(u"{TIME_US}")), "123456");
    }
    // Two rounds with two placeholders each give four attempts to write. As nothing was kept, the
    // random text is made afresh in both rounds and the counter is read twice.
    EXPECT_EQ(writtenNames().size(), 4u);
    EXPECT_EQ(fake_win32::performanceCounterReads(), 2);
}

TEST_F(IdentityWindowsTest, CounterReachesTheRandomText) {
    fake_win32::setPerformanceCounter(0x0000000100000001);
    std::optional<std::u16string> first = expandWindowsSpec(u"{RANDOM}");
    // Forgets the stored text, which would otherwise be returned again. The two counters share
    // their low half, so a difference in the text has to come from the high half.
    fake_win32::reset({});
    fake_win32::setPerformanceCounter(0x5A5A5A5A00000001);
    EXPECT_NE(expandWindowsSpec(u"{RANDOM}"), first);
}

TEST(IdentityWindowsSeed, ExclusiveOrOfProcessIdCounterAndAddressHalves) {
    struct Case {
        uint32_t processId;
        uint64_t counter;
        uint64_t address;
        uint32_t expected;
    };
    // Both 64-bit inputs are folded into 32 bits by combining their halves. In the fifth case 0x10
    // ^ 2 ^ 1 ^ 8 ^ 4 gives 0x1F; in the last one the process id and the counter's high half
    // cancel out to 0.
    const std::vector<Case> cases = {
        {0, 0, 0, 0},
        {0x10, 0, 0, 0x10},
        {0, 0x0000000200000001, 0, 0x3},
        {0, 0, 0x0000000800000004, 0xC},
        {0x10, 0x0000000200000001, 0x0000000800000004, 0x1F},
        {0xFFFFFFFF, 0xFFFFFFFF00000000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generatorSeed(c.processId, c.counter, c.address), c.expected);
    }
}

TEST_F(IdentityWindowsTest, EnvironmentTextIsACopyOfUpTo32767Characters) {
    // The capacity includes the terminator, so the longest value that fits is one character
    // shorter.
    const std::u16string longest(kEnvironmentValueCapacity - 1, u'v');
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_START", longest);
    const WideChar* text = getEnvironmentText("TALVEX_ONEFILE_START");
    ASSERT_NE(text, nullptr);
    // Changing the variable after the read shows that the returned text does not follow the
    // environment.
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_START", u"changed");
    EXPECT_EQ(std::u16string(text), longest);

    fake_win32::setEnvironment(u"TALVEX_ONEFILE_START", u"");
    EXPECT_EQ(getEnvironmentText("TALVEX_ONEFILE_START"), nullptr);
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_START", std::nullopt);
    EXPECT_EQ(getEnvironmentText("TALVEX_ONEFILE_START"), nullptr);

    setEnvironmentText("TALVEX_ONEFILE_START", u"set");
    EXPECT_EQ(fake_win32::environmentValue(u"TALVEX_ONEFILE_START"), u"set");
}

TEST_F(IdentityWindowsDeathTest, EnvironmentValueBeyondItsBufferIsFatalStop) {
    // A value of exactly the capacity leaves no room for the terminator, so it must stop the
    // program instead of being cut short.
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_RANDOM",
                               std::u16string(kEnvironmentValueCapacity, u'v'));
    EXPECT_EXIT(expandWindowsSpec(u"{RANDOM}"), ::testing::ExitedWithCode(2), kOneLineOnStderr);
}

}  // namespace
