// The libFuzzer entry of one target, named by ONEFILE_FUZZ_TARGET.

#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzTarget& target = chosenTarget();
    target.run(data, size);
    return 0;
}
