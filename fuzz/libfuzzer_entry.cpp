// The libFuzzer entry of one target, named by ONEFILE_FUZZ_TARGET.
//
// With ONEFILE_FUZZ_ENDINGS set to a file, every input's ending is appended to
// it, one line each: a hash of the input, a tab, and "completed" or the error
// line (line breaks in it shown as \n). Two runs over the same inputs in
// different orders must write the same lines (scripts/fuzz --check-order).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "targets/fuzz_targets.h"

namespace {

const FuzzTarget& chosenTarget() {
    for (const FuzzTarget& target : kFuzzTargets) {
        if (std::string_view(target.name) == ONEFILE_FUZZ_TARGET) {
            return target;
        }
    }
    __builtin_trap();  // a build that names no target
}

uint64_t hashOf(const uint8_t* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

void recordEnding(FILE* endings, const uint8_t* data, size_t size, const GuardedOutcome& outcome) {
    std::string line = outcome.endedWithError ? outcome.message : "completed";
    for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 2)) {
        line.replace(at, 1, "\\n");
    }
    fprintf(endings, "%016llx\t%s\n", static_cast<unsigned long long>(hashOf(data, size)),
            line.c_str());
    fflush(endings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzTarget& target = chosenTarget();
    static FILE* const endings = [] {
        const char* path = getenv("ONEFILE_FUZZ_ENDINGS");
        return path == nullptr ? nullptr : fopen(path, "a");
    }();
    GuardedOutcome outcome = target.run(data, size);
    if (endings != nullptr) {
        recordEnding(endings, data, size, outcome);
    }
    return 0;
}
