// The real expansion of the built-in spec of launcher-windows, with the
// system's own temporary directory, process id, clock and folders.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cwctype>
#include <string>

#include "naming/naming_windows.h"

namespace {

constexpr const wchar_t* kRunDirectorySpec = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
const std::wstring kAlphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::wstring withoutTrailingBackslashes(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') {
        path.pop_back();
    }
    return path;
}

// An unset variable gives length 0 and so reads as an empty string, just like one that is set but
// empty. A value too long for the buffer also reads as empty.
std::wstring variable(const wchar_t* name) {
    wchar_t value[32768];
    DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, length < 32768 ? length : 0);
}

// EXPECT_TRUE is used because the ASSERT macros return without a value and so do not compile in a
// function that returns a string.
std::wstring expanded(const wchar_t* spec) {
    WideChar output[4096];
    EXPECT_TRUE(expandSpec(output, spec, 4096));
    return output;
}

TEST(WindowsRunDirectory, BuiltInSpecNamesADirectoryBelowTheTemporaryDirectory) {
    // Values already in the environment would be used in place of fresh ones, as the second
    // expansion at the end of this test shows.
    for (const wchar_t* name : {L"TALVEX_ONEFILE_START", L"TALVEX_ONEFILE_TIME_US",
                                L"TALVEX_ONEFILE_RANDOM", L"TALVEX_ONEFILE_PARENT"}) {
        SetEnvironmentVariableW(name, nullptr);
    }
    const std::wstring path = expanded(kRunDirectorySpec);

    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring prefix = withoutTrailingBackslashes(std::wstring(temp, length)) +
                                L"\\onefile_" + std::to_wstring(GetCurrentProcessId()) + L"_";
    ASSERT_EQ(path.substr(0, prefix.size()), prefix);
    const std::wstring name = path.substr(prefix.size());
    // Six digits, an underscore and eleven random characters make 18. The width is fixed, so 42
    // microseconds must appear as 000042. Stopping here on a mismatch also protects the fixed
    // positions used below.
    ASSERT_EQ(name.size(), 6u + 1u + 11u);
    const std::wstring microseconds = name.substr(0, 6);
    const std::wstring random = name.substr(7);
    for (wchar_t c : microseconds) {
        EXPECT_TRUE(c >= L'0' && c <= L'9');
    }
    EXPECT_EQ(name[6], L'_');
    EXPECT_EQ(random.find_first_not_of(kAlphabet), std::wstring::npos);

    // Expanding the spec also stores the two values in this process's environment.
    EXPECT_EQ(variable(L"TALVEX_ONEFILE_TIME_US"), microseconds);
    EXPECT_EQ(variable(L"TALVEX_ONEFILE_RANDOM"), random);
    // The spec has no {TIME}, so the start variable must stay unset.
    EXPECT_EQ(variable(L"TALVEX_ONEFILE_START"), L"");
    EXPECT_EQ(expanded(kRunDirectorySpec), path) << "the values are read back";
}

TEST(WindowsRunDirectory, FoldersAndTimeComeFromTheSystem) {
    wchar_t profile[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile), S_OK);
    EXPECT_EQ(expanded(L"{HOME}"), withoutTrailingBackslashes(profile));
    wchar_t localAppData[MAX_PATH];
    ASSERT_EQ(
        SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData),
        S_OK);
    EXPECT_EQ(expanded(L"{CACHE_DIR}"), withoutTrailingBackslashes(localAppData));

    // A stored start time could be older than the clock reading below and fail the comparison.
    SetEnvironmentVariableW(L"TALVEX_ONEFILE_START", nullptr);
    FILETIME before{};
    // Read before the expansion, so the expanded time can be equal or later but not earlier.
    GetSystemTimeAsFileTime(&before);
    const std::wstring time = expanded(L"{TIME}");
    // FILETIME splits a 64-bit count of 100 ns steps into two halves. The shift binds tighter than
    // the or: high 1 and low 5 give 4294967301.
    const unsigned long long beforeCount =
        static_cast<unsigned long long>(before.dwHighDateTime) << 32 | before.dwLowDateTime;
    EXPECT_GE(std::stoull(time), beforeCount);
    // Converting to a number and back drops leading zeros and trailing text, so 007 would come
    // back as 7 and differ.
    EXPECT_EQ(std::to_wstring(std::stoull(time)), time) << "plain decimal";
}

}  // namespace
