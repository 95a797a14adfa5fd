#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "reliability_fixture.h"

namespace {

using ::testing::IsEmpty;

const std::vector<std::string> kExitOnItsOwn = {"exit-after", "0", "5"};
constexpr PayloadShape kPayload{4, 64u << 10};

struct RandomDeviceCase {
    const char* name;
    std::vector<std::string>
        mounts;  // sandbox arguments; a leading "@" stands for the scratch directory
};

void PrintTo(const RandomDeviceCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class RandomDeviceFaultTest : public ReliabilityTest,
                              public ::testing::WithParamInterface<RandomDeviceCase> {
  protected:
    /// The random text of the run directory that the application ran in.
    std::string randomTextOfOneRun() {
        std::vector<std::string> mounts;
        for (const std::string& argument : GetParam().mounts) {
            // The cases are built outside any fixture, where no scratch path is known: "@/empty"
            // becomes that path followed by "/empty" here.
            mounts.push_back(argument.starts_with("@") ? scratch().string() + argument.substr(1)
                                                       : argument);
        }
        Outcome outcome =
            LauncherProcess(inSandbox(runOf(payloadLauncher(kPayload), kExitOnItsOwn), mounts))
                .finish();
        if (sandboxUnavailable(outcome)) {
            // GTEST_SKIP returns without a value, so it cannot stand in this function; the reason
            // is kept for the test body to skip with.
            unavailable_ = outcome.errors;
            return "";
        }
        EXPECT_EQ(outcome.exitCode(), 5) << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
        EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
        std::smatch match;
        // regex_match must cover the whole output, and "." stops at a line end, so [\s\S]* takes
        // the lines after the first.
        static const std::regex started(
            "started [0-9]+ intact .*/onefile_[0-9]+_[0-9]{6}_"
            "([-_A-Za-z0-9]{11})/app\n[\\s\\S]*");
        EXPECT_TRUE(std::regex_match(outcome.output, match, started)) << outcome.output;
        // A match holds two entries, the whole text and the one group; a failed match holds none
        // and gives "".
        return match.size() == 2 ? match[1].str() : "";
    }

    std::string unavailable_;
};

// Without the device's bytes the generator names the run directory: still
// eleven characters of the alphabet, and a different text each run.
TEST_P(RandomDeviceFaultTest, TheGeneratorNamesTheRunDirectory) {
    // Both temporaries close their files at the end of the statement, so the bind sources exist
    // complete before the sandbox starts.
    std::ofstream(scratch() / "empty").flush();
    std::ofstream(scratch() / "short") << "abc";
    std::string first = randomTextOfOneRun();
    if (!unavailable_.empty()) {
        GTEST_SKIP() << "the device cannot be hidden here (no mount namespace); the unit tests "
                        "cover the fallback through readRandomDevice: "
                     << unavailable_;
    }
    std::string second = randomTextOfOneRun();
    EXPECT_NE(first, second);
}

// An empty tmpfs over /dev hides every device there; the two binds replace only urandom, with a
// file of no bytes or of three.
INSTANTIATE_TEST_SUITE_P(
    Devices, RandomDeviceFaultTest,
    ::testing::Values(RandomDeviceCase{"Missing", {"--tmpfs", "/dev", "size=16k"}},
                      RandomDeviceCase{"Empty", {"--bind", "@/empty", "/dev/urandom"}},
                      RandomDeviceCase{"ShortRead", {"--bind", "@/short", "/dev/urandom"}}),
    [](const auto& instance) { return instance.param.name; });

}  // namespace
