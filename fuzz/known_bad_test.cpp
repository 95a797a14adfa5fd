// Every known-bad input must end the launcher with a clear error, and every
// seed must run without a finding, through the same target code that the
// fuzzers run; no clang needed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "targets/fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.is_regular_file()) {
            inputs.push_back(item.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

GuardedOutcome runInput(const FuzzTarget& target, const fs::path& input) {
    std::ifstream file(input, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    // Its own allocation of exactly its size, as the fuzzer hands it over.
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return target.run(copy.get(), bytes.size());
}

/// known-bad/<target>.endings: each input's name, a tab, and how the error
/// line it ends with starts.
std::map<std::string, std::string> expectedEndings(const fs::path& file) {
    std::map<std::string, std::string> endings;
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        size_t tab = line.find('\t');
        if (!line.starts_with("#") && tab != std::string::npos) {
            endings[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return endings;
}

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {
  protected:
    fs::path folder(const char* kind) const {
        return fs::path(ONEFILE_FUZZ_DIR) / kind / GetParam().name;
    }
};

TEST_P(FuzzInputs, KnownBadEndsWithItsClearError) {
    std::vector<fs::path> inputs = inputsIn(folder("known-bad"));
    ASSERT_FALSE(inputs.empty());
    auto endings = expectedEndings(folder("known-bad").string() + ".endings");
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        ASSERT_TRUE(endings.contains(input.filename())) << "no line in the .endings file";
        // Any other ending than an error line and status 2 aborts in the seam.
        GuardedOutcome outcome = runInput(GetParam(), input);
        EXPECT_TRUE(outcome.endedWithError) << "ran to its end";
        EXPECT_TRUE(outcome.message.starts_with(endings[input.filename()])) << outcome.message;
    }
    EXPECT_EQ(endings.size(), inputs.size()) << "an ending for an input that is gone";
}

TEST_P(FuzzInputs, SeedsRunWithoutFinding) {
    std::vector<fs::path> inputs = inputsIn(folder("corpus"));
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        runInput(GetParam(), input);  // a finding aborts the process
    }
}

TEST_P(FuzzInputs, EndingsDoNotDependOnWhatRanBefore) {
    // Every input once in name order and once in reverse: a decoder, memo,
    // file system or environment that one input leaves behind would change
    // how a later one ends, or break an oracle.
    std::vector<fs::path> inputs = inputsIn(folder("corpus"));
    std::vector<fs::path> knownBad = inputsIn(folder("known-bad"));
    inputs.insert(inputs.end(), knownBad.begin(), knownBad.end());
    std::map<fs::path, GuardedOutcome> forward;
    for (const fs::path& input : inputs) {
        forward[input] = runInput(GetParam(), input);
    }
    for (auto input = inputs.rbegin(); input != inputs.rend(); ++input) {
        SCOPED_TRACE(input->filename().string());
        GuardedOutcome outcome = runInput(GetParam(), *input);
        EXPECT_EQ(outcome.endedWithError, forward[*input].endedWithError);
        EXPECT_EQ(outcome.message, forward[*input].message);
    }
}

}  // namespace

// Test listings show the target's name, not the bytes of its table entry.
void PrintTo(const FuzzTarget& target, std::ostream* out) {
    *out << target.name;
}

namespace {

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kFuzzTargets),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
