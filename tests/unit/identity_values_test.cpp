/*
 * Checks the values that identify a launch: process id, start time, microseconds and random text.
 * The fixture clears their environment variables, then the tests expand specs and compare the
 * result with the expected form, with the environment and with what child processes see. The first
 * expansion of a time or random value stores it in the environment, and later expansions and
 * children repeat it from there. The process id is the exception: it is taken from its variable
 * when set, but not stored by the expansion. The remaining tests call the random generator, the
 * text encoder and the device reader directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "environment_override.h"
#include "expand_linux_spec.h"
#include "naming/identity.h"
#include "naming/identity_linux.h"
#include "one_line_stderr.h"
#include "platform/wide_char.h"
#include "scratch_directory.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawnp below.
extern char** environ;

namespace {

// The order matters: a character's position is the 6-bit value it stands for, from 'A' for 0 to
// '_' for 63. referenceEncoding indexes it that way.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Empty text, signs and spaces all count as not decimal.
bool isDecimal(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

/// A random text as the launcher makes it: 11 characters of the alphabet, the
/// last carrying 4 data bits and two zero bits.
void expectRandomText(const std::string& text) {
    // Stops here on a wrong length, so back() below is not called on empty text.
    ASSERT_EQ(text.size(), 11u) << text;
    EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << text;
    // Eleven characters hold 66 bits for 64 bits of data. The two spare zero bits make the last
    // value a multiple of 4, which leaves these 16 characters: 'A' is 0, 'E' is 4, up to '8' for
    // 60.
    EXPECT_NE(std::string("AEIMQUYcgkosw048").find(text.back()), std::string::npos) << text;
}

/// Every test starts without cached identity values, as a fresh launcher does.
class IdentityTest : public ::testing::Test {
  protected:
    // Unsetting through environment_ records the old values first, so its destructor also undoes
    // what the expansions store during the test.
    void SetUp() override {
        for (const char* name :
             {kStartVariable, kTimeMicrosecondsVariable, kRandomVariable, kParentVariable}) {
            environment_.unset(name);
        }
    }

    EnvironmentOverride environment_;
};

using IdentityDeathTest = IdentityTest;

TEST_F(IdentityTest, ProcessIdIsOwnOrInheritedDigits) {
    EXPECT_EQ(expandLinuxSpec("{PID}"), std::to_string(getpid()));
    EXPECT_EQ(getenv(kParentVariable), nullptr) << "PID is never stored";
    // The inherited digits pass through as text: "0042" keeps its zeros, and twenty nines would
    // not fit a 64-bit integer.
    for (const char* inherited : {"0042", "7", "99999999999999999999"}) {
        environment_.set(kParentVariable, inherited);
        EXPECT_EQ(expandLinuxSpec("{pid}"), inherited);
    }
}

TEST_F(IdentityDeathTest, MalformedInheritedProcessIdIsFatalStop) {
    // The empty string is in the list because a variable that is set but empty differs from an
    // unset one, which means the launcher's own id.
    for (const char* inherited : {"12a", " 42", "", "-1", "4 2", "42\n"}) {
        SCOPED_TRACE(std::string("'") + inherited + "'");
        environment_.set(kParentVariable, inherited);
        EXPECT_EXIT(expandLinuxSpec("{PID}"), ::testing::ExitedWithCode(2), kOneLineOnStderr);
    }
}

TEST_F(IdentityTest, ComputedValuesHaveTheirFormAndAreStored) {
    std::optional<std::string> time = expandLinuxSpec("{TIME}");
    ASSERT_TRUE(time);
    size_t underscore = time->find('_');
    ASSERT_NE(underscore, std::string::npos) << *time;
    EXPECT_EQ(time->find('_', underscore + 1), std::string::npos) << *time;
    std::string seconds = time->substr(0, underscore);
    std::string microseconds = time->substr(underscore + 1);
    EXPECT_TRUE(isDecimal(seconds)) << *time;
    // Must stop the test on failure, because std::stol below throws on text without digits.
    ASSERT_TRUE(isDecimal(microseconds)) << *time;
    EXPECT_LT(std::stol(microseconds), 1000000);
    EXPECT_TRUE(microseconds == "0" || microseconds[0] != '0') << "no leading zeros: " << *time;

    std::optional<std::string> timeMicroseconds = expandLinuxSpec("{TIME_US}");
    ASSERT_TRUE(timeMicroseconds);
    // Fixed width here, unlike the microseconds part of {TIME}, which has no leading zeros.
    EXPECT_EQ(timeMicroseconds->size(), 6u);
    EXPECT_TRUE(isDecimal(*timeMicroseconds)) << *timeMicroseconds;

    std::optional<std::string> random = expandLinuxSpec("{RANDOM}");
    ASSERT_TRUE(random);
    expectRandomText(*random);

    EXPECT_STREQ(getenv(kStartVariable), time->c_str());
    EXPECT_STREQ(getenv(kTimeMicrosecondsVariable), timeMicroseconds->c_str());
    EXPECT_STREQ(getenv(kRandomVariable), random->c_str());
}

/// The environment a program started with ours sees, read through env(1).
std::map<std::string, std::string> environmentOfChild() {
    int pipeEnds[2];
    // Both ends close when env is executed; the copy that adddup2 puts on standard output does not
    // inherit the flag, so env keeps only that one.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    char program[] = "env";
    char* argv[] = {program, nullptr};
    pid_t child = -1;
    int error = posix_spawnp(&child, "env", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process holds a write end, the read loop below never sees the end of the
    // output.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    // The pipe is drained before waitpid: a large environment could fill it, and env would then
    // block while this process waited for it.
    for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    // No child exists after a failed spawn, so there is nothing to wait for.
    if (error != 0) {
        return {};
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::map<std::string, std::string> variables;
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        // Splits at the first '=', so "A=b=c" gives A the value "b=c". Lines without one, such as
        // the rest of a value with a line break, are dropped.
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return variables;
}

/// The expansion of spec in a forked child, handed back through a pipe.
std::string expandInChild(const char* spec) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "pipe failed";
    }
    pid_t child = fork();
    if (child == 0) {
        char output[kPathCapacity];
        // A failed expansion writes nothing, so the caller gets an empty string.
        if (expandSpec(output, spec, sizeof output)) {
            ssize_t ignored = write(pipeEnds[1], output, strlen(output));
            (void)ignored;
        }
        // Leaves without running exit handlers or flushing the stdio buffers copied from the test
        // process.
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return text;
}

TEST_F(IdentityTest, ValuesRepeatInLaterExpansionsAndInChildren) {
    const char* spec = "{TIME}/{TIME_US}{RANDOM}";
    std::optional<std::string> first = expandLinuxSpec(spec);
    ASSERT_TRUE(first);
    EXPECT_EQ(expandLinuxSpec(spec), first);
    // The forked child would draw its own random text and a later time if it did not find the
    // stored values.
    EXPECT_EQ(expandInChild(spec), *first);

    std::map<std::string, std::string> inherited = environmentOfChild();
    // Joined in the order and with the slash of spec, so one comparison covers all three
    // variables.
    EXPECT_EQ(inherited[kStartVariable] + "/" + inherited[kTimeMicrosecondsVariable] +
                  inherited[kRandomVariable],
              *first);
}

TEST_F(IdentityTest, CachedValuesAreUsedUnchecked) {
    environment_.set(kTimeMicrosecondsVariable, "abc");
    // Empty but set still counts as cached: it expands to nothing and is not replaced by a fresh
    // value.
    environment_.set(kRandomVariable, "");
    environment_.set(kStartVariable, "x");
    EXPECT_EQ(expandLinuxSpec("<{TIME_US}|{RANDOM}|{TIME}>"), "<abc||x>");
    EXPECT_STREQ(getenv(kRandomVariable), "");
}

TEST(RandomText, GeneratorSequenceFromStateOne) {
    const unsigned char expected[kRandomByteCount] = {0x21, 0x01, 0xC5, 0x4F,
                                                      0xD1, 0xD0, 0x1A, 0xB2};
    // State 0 must give the same sequence as state 1.
    for (uint32_t state : {0u, 1u}) {
        SCOPED_TRACE(state);
        unsigned char bytes[kRandomByteCount] = {};
        generateRandomBytes(state, bytes);
        EXPECT_EQ(0, memcmp(bytes, expected, sizeof bytes));
        char text[kRandomTextCapacity];
        encodeRandomText(bytes, text);
        // The first three bytes 21 01 C5 split into the 6-bit values 8, 16, 7 and 5, which are
        // "IQHF".
        EXPECT_STREQ(text, "IQHFT9HQGrI");
    }
}

TEST(RandomText, FixedBytesGiveKnownText) {
    struct Case {
        unsigned char fill;
        const char* text;
    };
    // With every bit set, ten groups are 63, '_', and the last is four ones and two zeros, 60,
    // '8'.
    for (Case c : {Case{0x00, "AAAAAAAAAAA"}, Case{0xFF, "__________8"}}) {
        unsigned char bytes[kRandomByteCount];
        memset(bytes, c.fill, sizeof bytes);
        char text[kRandomTextCapacity];
        encodeRandomText(bytes, text);
        EXPECT_STREQ(text, c.text);
        WideChar wide[kRandomTextCapacity];
        encodeRandomText(bytes, wide);
        // The wide form must hold the same eleven characters, ended by a terminator.
        EXPECT_EQ(std::u16string(wide), std::u16string(c.text, c.text + 11));
    }
}

/// base64url of 8 bytes without the pad, written bit by bit.
std::string referenceEncoding(const unsigned char bytes[kRandomByteCount]) {
    std::string text;
    for (size_t bit = 0; bit < 66; bit += 6) {
        unsigned index = 0;
        for (size_t i = bit; i < bit + 6; ++i) {
            // Bits count from the top of each byte, so bit 0 is 0x80 of the first. Bits 64 and 65
            // lie past the array and are taken as zero instead of being read.
            unsigned value = i < 64 ? (bytes[i / 8] >> (7 - i % 8)) & 1u : 0u;
            index = (index << 1) | value;
        }
        text += kAlphabet[index];
    }
    return text;
}

TEST(RandomText, EveryBitLandsWhereBase64urlPutsIt) {
    for (size_t bit = 0; bit < 64; ++bit) {
        unsigned char bytes[kRandomByteCount] = {};
        // One bit at a time: bit 0 makes the first group 32, 'g', and bit 63 makes the last group
        // 4, 'E'. A bit shifted to the wrong place shows up by its number.
        bytes[bit / 8] = static_cast<unsigned char>(0x80u >> (bit % 8));
        char text[kRandomTextCapacity];
        encodeRandomText(bytes, text);
        EXPECT_EQ(text, referenceEncoding(bytes)) << "bit " << bit;
    }
}

TEST(RandomText, GeneratorFallbackGivesAlphabetText) {
    // The seeds a fallback might see: counter and stack-address mixtures.
    for (uint32_t seed : {0u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xDEADBEEFu}) {
        unsigned char bytes[kRandomByteCount];
        generateRandomBytes(seed, bytes);
        char text[kRandomTextCapacity];
        encodeRandomText(bytes, text);
        expectRandomText(text);
    }
}

TEST(RandomDevice, ReadsExactlyEightBytesOrFails) {
    ScratchDirectory scratch;
    unsigned char bytes[kRandomByteCount] = {};
    EXPECT_FALSE(readRandomDevice((scratch.path() / "missing").c_str(), bytes));

    writeWholeFile(scratch.path() / "short", "12345");
    // Five bytes are fewer than the eight needed, so a short read must count as failure.
    EXPECT_FALSE(readRandomDevice((scratch.path() / "short").c_str(), bytes));

    writeWholeFile(scratch.path() / "long", "0123456789");
    ASSERT_TRUE(readRandomDevice((scratch.path() / "long").c_str(), bytes));
    // Only the first eight of the ten bytes are taken.
    EXPECT_EQ(0, memcmp(bytes, "01234567", kRandomByteCount));

    EXPECT_TRUE(readRandomDevice("/dev/urandom", bytes));
}

}  // namespace
