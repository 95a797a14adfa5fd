/*
 * Answers the launcher's naming calls with scripted, predictable paths instead of real expansion
 * and random draws. The answers depend on one Script object, which tests set up beforehand and
 * reset replaces, and on the fake's environment, from which a run directory takes its number and
 * its draw. Calls that take a path or a spec are logged in order, so that a test can check the
 * sequence.
 */
#include "scripted_naming.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "naming/identity_windows.h"
#include "naming/naming_windows.h"
#include "naming/spec_expansion.h"
#include "platform/win32_paths.h"
#include "run/fatal_stop.h"

namespace scripted_naming {

namespace {

struct Script {
    int draws = 0;
    unsigned char randomBytes = 0;
    bool specFails = false;
    bool fullPathFails = false;
    std::map<std::u16string, std::u16string> normalisedPaths;
    std::vector<std::string> calls;
};

Script& script() {
    static Script scripted;
    return scripted;
}

void logCall(const char* name, std::u16string_view argument) {
    script().calls.push_back(std::string(name) + " " + fake_win32::toUtf8(argument));
}

// The terminating null needs a place too: "abc" fits a capacity of 4 but not of 3. On false the
// output is left as it was.
bool answer(const std::u16string& text, WideChar* output, size_t capacity) {
    if (text.size() + 1 > capacity) {
        return false;
    }
    std::copy_n(text.c_str(), text.size() + 1, output);
    return true;
}

}  // namespace

void reset() {
    script() = Script{};
}

void failSpecExpansion() {
    script().specFails = true;
}

void failFullPath() {
    script().fullPathFails = true;
}

void setNormalisedPath(std::u16string path, std::u16string finalPath) {
    script().normalisedPaths[std::move(path)] = std::move(finalPath);
}

const std::vector<std::string>& calls() {
    return script().calls;
}

}  // namespace scripted_naming

using scripted_naming::logCall;
using scripted_naming::script;

bool expandSpec(WideChar* output, const WideChar* spec, size_t capacity) {
    logCall("expandSpec", spec);
    std::u16string_view text(spec);
    // Comes before the scripted failure, so failSpecExpansion leaves {HOME} working.
    if (text == u"{HOME}") {
        return scripted_naming::answer(u"C:\\Users\\tester", output, capacity);
    }
    if (script().specFails) {
        return false;
    }
    if (text.find(u"{DIGEST}") != std::u16string_view::npos) {
        char digits[kDigestTextLength + 1];
        formatDigest(packageDigest, digits);
        std::u16string name = scripted_naming::kCachedRunDirectoryPrefix;
        name.append(digits, digits + kDigestTextLength);
        return scripted_naming::answer(name, output, capacity);
    }
    std::optional<std::u16string> parent = fake_win32::environmentValue(u"TALVEX_ONEFILE_PARENT");
    // A run that expands before it has written its own id shows up as "none" in the name.
    std::u16string name = scripted_naming::kRunDirectoryPrefix + parent.value_or(u"none");
    if (text.find(u"{RANDOM}") != std::u16string_view::npos) {
        // As the run identity: drawn when missing, then kept in the environment.
        constexpr std::u16string_view kDrawPrefix = u"draw";
        std::optional<std::u16string> random =
            fake_win32::environmentValue(u"TALVEX_ONEFILE_RANDOM");
        if (!random) {
            std::string number = std::to_string(++script().draws);
            random = std::u16string(kDrawPrefix) + std::u16string(number.begin(), number.end());
            fake_win32::setEnvironment(u"TALVEX_ONEFILE_RANDOM", random);
        }
        // draw2 loses its four-letter prefix and adds "_2"; draw1, or a value set by a test
        // without the prefix, adds nothing.
        if (random->starts_with(kDrawPrefix) && *random != u"draw1") {
            name += u"_" + random->substr(kDrawPrefix.size());
        }
    }
    return scripted_naming::answer(name, output, capacity);
}

void makeFullPath(WideChar path[kFullPathCapacity]) {
    logCall("makeFullPath", path);
    if (script().fullPathFails) {
        fatalStop("the run directory's full path");
    }
}

void resolveFinalPath(WideChar* path, size_t capacity) {
    logCall("resolveFinalPath", path);
    auto found = script().normalisedPaths.find(path);
    // A path that was not scripted stays as it is; a scripted one that does not fit ends the run.
    if (found != script().normalisedPaths.end() &&
        !scripted_naming::answer(found->second, path, capacity)) {
        fatalStop("a final path");
    }
}

void shortenDirectoryPart(WideChar* path, size_t) {
    logCall("shortenDirectoryPart", path);
}

// Not cached, unlike the real one: each test scripts its own module path.
const WideChar* ownExecutablePath(bool resolve) {
    // One buffer for each kind, so a resolved and an unresolved path can be held at once, but a
    // later call of the same kind overwrites the earlier result.
    static WideChar paths[2][kOwnPathCapacity];
    WideChar* path = paths[resolve ? 1 : 0];
    path[0] = 0;
    win32::ownModuleFileName(path, kOwnPathCapacity);
    if (resolve) {
        resolveFinalPath(path, kOwnPathCapacity);
        shortenDirectoryPart(path, kOwnPathCapacity);
    }
    return path;
}

void drawRandomBytes(unsigned char bytes[kRandomByteCount]) {
    // The first call after a reset fills the array with 1, the second with 2, so successive draws
    // differ.
    ++script().randomBytes;
    std::fill_n(bytes, kRandomByteCount, script().randomBytes);
}
