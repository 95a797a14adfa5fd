/*
 * Keeps a process environment in the naming state. The win32 calls read and change it through the
 * same helpers that tests use, so a variable set on one side is seen on the other, and each write
 * attempt is recorded as well.
 */
#include <algorithm>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "fake_win32_state.h"
#include "platform/win32_environment.h"

namespace fake_win32 {

namespace {

// Windows ignores case in variable names, so "Path" and "PATH" must give one key. Only ASCII
// letters are folded.
std::u16string environmentKey(std::u16string_view name) {
    std::u16string key(name);
    for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return key;
}

}  // namespace

void setEnvironment(std::u16string_view name, std::optional<std::u16string> value) {
    auto& environment = state().naming.environment;
    if (value) {
        environment[environmentKey(name)] = std::move(*value);
    } else {
        environment.erase(environmentKey(name));
    }
}

std::optional<std::u16string> environmentValue(std::u16string_view name) {
    const auto& environment = state().naming.environment;
    auto found = environment.find(environmentKey(name));
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

const std::vector<EnvironmentWrite>& environmentWrites() {
    return state().naming.environmentWrites;
}

void failEnvironmentWrites() {
    state().naming.environmentWritesFail = true;
}

}  // namespace fake_win32

namespace win32 {

unsigned long getEnvironmentVariable(const WideChar* name, WideChar* buffer,
                                     unsigned long capacity) {
    std::optional<std::u16string> value = fake_win32::environmentValue(name);
    if (!value) {
        return 0;
    }
    // Too small a buffer is left untouched and the result counts the terminator, while success
    // returns the length without it: for "abc", capacity 3 gives 4 and capacity 4 gives 3.
    if (value->size() + 1 > capacity) {
        return static_cast<unsigned long>(value->size() + 1);
    }
    std::copy_n(value->c_str(), value->size() + 1, buffer);
    return static_cast<unsigned long>(value->size());
}

bool setEnvironmentVariable(const WideChar* name, const WideChar* value) {
    auto& naming = fake_win32::state().naming;
    // Recorded before the failure check, so refused writes are listed too. A null value is a
    // removal and is recorded as nullopt, apart from an empty string.
    naming.environmentWrites.push_back(
        {fake_win32::toUtf8(name),
         value != nullptr ? std::optional<std::string>(fake_win32::toUtf8(value)) : std::nullopt});
    if (naming.environmentWritesFail) {
        return false;
    }
    fake_win32::setEnvironment(
        name, value != nullptr ? std::optional<std::u16string>(value) : std::nullopt);
    return true;
}

}  // namespace win32
