/*
 * Answers the one spec it knows from the home directory in the shared fake state, which tests set,
 * make fail and count through the functions here.
 */
#include <algorithm>
#include <string_view>

#include "fake_win32.h"
#include "fake_win32_state.h"
#include "naming/naming_windows.h"

namespace fake_win32 {

void setHomeDirectory(std::u16string home) {
    state().home = std::move(home);
}

void failHomeExpansion() {
    state().homeFails = true;
}

int homeExpansionCount() {
    return state().homeExpansions;
}

}  // namespace fake_win32

// Stands in for the Windows naming: it knows the spec "{HOME}" only.
bool expandSpec(WideChar* output, const WideChar* spec, size_t capacity) {
    using fake_win32::state;
    if (std::u16string_view(spec) != u"{HOME}") {
        return false;
    }
    ++state().homeExpansions;
    // The terminator needs room too: a home of 15 characters fits a capacity of 16, not 15.
    if (state().homeFails || state().home.size() + 1 > capacity) {
        return false;
    }
    std::copy_n(state().home.c_str(), state().home.size() + 1, output);
    return true;
}
