// Every known-bad input must end the launcher with a clear error, and every
// seed must run without a finding, through the same target code that the
// fuzzers run; no clang needed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {
  protected:
    fs::path folder(const char* kind) const {
        return fs::path(ONEFILE_FUZZ_DIR) / kind / GetParam().name;
    }
};

TEST_P(FuzzInputs, KnownBadEndsWithClearError) {
    std::vector<fs::path> inputs = inputsIn(folder("known-bad"));
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        GuardedOutcome outcome = runInput(GetParam(), input);
        // Any other ending than one clear line and status 2 aborts in the seam.
        EXPECT_TRUE(outcome.endedWithError) << input.filename() << " ran to its end";
    }
}

TEST_P(FuzzInputs, SeedsRunWithoutFinding) {
    std::vector<fs::path> inputs = inputsIn(folder("corpus"));
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& input : inputs) {
        runInput(GetParam(), input);  // a finding aborts the process
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kFuzzTargets),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
