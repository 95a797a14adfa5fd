// What the Windows spec expansion reads of the system, with fixed answers: the
// compressed walk expands "{HOME}" before its first directory, and the rest
// only has to link. The environment is the seam's own, emptied by reset.

#include <algorithm>
#include <string>

#include "platform/win32_environment.h"
#include "platform/win32_identity.h"
#include "platform/win32_spec_values.h"
#include "seams/win32_seam.h"
#include "seams/win32_seam_state.h"

namespace win32_seam {

namespace {

constexpr win32::ResultCode kResultFail = -2147467259;  // E_FAIL, 0x80004005

// The capacity is in units and has to hold the terminator as well. A value that does not fit
// leaves the buffer untouched.
bool copyInto(const std::u16string& value, WideChar* buffer, size_t capacity) {
    if (value.size() + 1 > capacity) {
        return false;
    }
    std::copy_n(value.c_str(), value.size() + 1, buffer);
    return true;
}

// Windows finds variables without regard to case, so names are folded to upper case before each
// lookup, store and erase: "Home" and "HOME" are one entry. Only ASCII letters are folded.
std::u16string environmentKey(const WideChar* name) {
    std::u16string key(name);
    for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return key;
}

}  // namespace

void failHomeExpansion() {
    state().homeFails = true;
}

}  // namespace win32_seam

namespace win32 {

using win32_seam::state;

// Follows the Win32 convention for sizes: the length without the terminator on success, the
// capacity needed with it otherwise. The path has 8 units, so a capacity of 9 returns 8 and a
// capacity of 8 returns 9.
unsigned long temporaryPath(unsigned long capacity, WideChar* buffer) {
    static const std::u16string path = u"C:\\Temp\\";
    return win32_seam::copyInto(path, buffer, capacity)
               ? static_cast<unsigned long>(path.size())
               : static_cast<unsigned long>(path.size() + 1);
}

ResultCode folderPath(FolderId folder, WideChar path[kFolderPathCapacity]) {
    static const std::u16string home = u"C:\\Users\\tester";
    static const std::u16string localAppData = u"C:\\Users\\tester\\AppData\\Local";
    // With homeFails set the profile folder falls through to the failure at the end and path is
    // not written; the local application data folder still succeeds.
    if (folder == kFolderProfile && !state().homeFails) {
        win32_seam::copyInto(home, path, kFolderPathCapacity);
        return kResultOk;
    }
    if (folder == kFolderLocalAppData) {
        win32_seam::copyInto(localAppData, path, kFolderPathCapacity);
        return kResultOk;
    }
    return win32_seam::kResultFail;
}

const WideChar* programArgument() {
    return u"C:\\Programs\\launcher.exe";
}

unsigned long currentProcessId() {
    return 4242;
}

uint64_t systemTimeAsFileTime() {
    // Counted in steps of 100 ns since 1601, so the final 70 are the 7 microseconds.
    return 133444736000000070;  // 2023-11-14 22:13:20.000007 UTC
}

// The counter stands still, so a difference of two readings is zero.
int64_t performanceCounter() {
    return 1;
}

bool isDigitCharacter(WideChar c) {
    return c >= u'0' && c <= u'9';
}

unsigned long getEnvironmentVariable(const WideChar* name, WideChar* buffer,
                                     unsigned long capacity) {
    auto found = state().environment.find(win32_seam::environmentKey(name));
    if (found == state().environment.end()) {
        // Zero stands for a missing variable, but an empty value that fits returns 0 as well; only
        // the terminator put into the buffer tells them apart.
        return 0;
    }
    return win32_seam::copyInto(found->second, buffer, capacity)
               ? static_cast<unsigned long>(found->second.size())
               : static_cast<unsigned long>(found->second.size() + 1);
}

bool setEnvironmentVariable(const WideChar* name, const WideChar* value) {
    // A null value removes the variable, and removing one that is not set still succeeds. An empty
    // value is stored as a variable of its own.
    if (value == nullptr) {
        state().environment.erase(win32_seam::environmentKey(name));
    } else {
        state().environment[win32_seam::environmentKey(name)] = value;
    }
    return true;
}

}  // namespace win32
