/*
 * Checks when isChildRole() answers true: TALVEX_ONEFILE_PARENT must parse as the id of another
 * process that can be opened and whose normalised image path equals the launcher's own. A table
 * runs variable values against a small set of fake processes, and a second test pins the calls
 * behind the answer. Both rely on the fake's call log and the scripted path normalisation.
 */
#include "run/windows/role_detection.h"

#include <optional>

#include "windows_run_fixture.h"

namespace {

using RoleDetectionTest = WindowsRunTest;

struct RoleCase {
    const char* what;
    std::optional<std::u16string> parent;  // TALVEX_ONEFILE_PARENT; none: unset
    bool childRole;
};

TEST_F(RoleDetectionTest, ChildRoleOnlyForAnotherLiveProcessOfTheSameExecutable) {
    const std::vector<RoleCase> cases = {
        {"unset", std::nullopt, false},
        {"empty", u"", false},
        {"the parent", u"77", true},
        {"white space and a sign, as wcstol reads them", u" \t+77", true},
        {"trailing characters", u"77x", false},
        {"trailing white space", u"77 ", false},
        {"no digits", u"x77", false},
        {"a sign alone", u"-", false},
        // 2^32 + 77 would wrap to the parent's id in a DWORD.
        {"out of the range of a 32-bit long", u"4294967373", false},
        {"just past the largest long", u"2147483648", false},
        {"a negative id", u"-77", false},
        {"longer than the environment buffer", std::u16string(40000, u'7'), false},
        {"a process that cannot be opened", u"99", false},
        {"a process whose image cannot be read", u"98", false},
        {"another executable", u"78", false},
        {"another spelling of the same executable", u"79", true},
        // A reused id: this process runs the same executable but unpacked nothing.
        {"this process itself", u"4242", false},
    };
    for (const RoleCase& example : cases) {
        SCOPED_TRACE(example.what);
        // The call log outlives a case, so without this reset the handle counts below would mix
        // several cases.
        fake_win32::reset(fs::temp_directory_path());
        scripted_naming::reset();
        fake_win32::addProcess(77, kLauncherPath);
        // The empty path makes the image query fail after the process was opened, so the handle
        // must be closed on that path too.
        fake_win32::addProcess(98, u"");
        fake_win32::addProcess(78, u"C:\\Apps\\other.exe");
        fake_win32::addProcess(79, u"C:\\Apps\\Link\\launcher.exe");
        // With the launcher's own path here, a path comparison alone would accept 4242; only the
        // check of the id can refuse it.
        fake_win32::addProcess(kOwnProcessId, kLauncherPath);
        // Process 79 matches only through this mapping; 78 has none and stays a different
        // executable.
        scripted_naming::setNormalisedPath(u"C:\\Apps\\Link\\launcher.exe", kLauncherPath);
        fake_win32::setEnvironment(u"TALVEX_ONEFILE_PARENT", example.parent);

        // For 99 the open fails, so both counts are 0; for 98 both are 1.
        EXPECT_EQ(isChildRole(), example.childRole);
        // Every process handle that role detection opened is closed again.
        EXPECT_EQ(fake_win32::runCalls("K32GetModuleFileNameExW").size(),
                  fake_win32::runCalls("CloseHandle").size());
    }
}

TEST_F(RoleDetectionTest, ComparesBothPathsNormalisedAndNeverOpensItself) {
    fake_win32::addProcess(77, kLauncherPath);
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_PARENT", u"77");
    EXPECT_TRUE(isChildRole());
    EXPECT_EQ(fake_win32::runCalls(),
              (std::vector<std::string>{"OpenProcess 77", "K32GetModuleFileNameExW process 77",
                                        "CloseHandle process 77"}));
    // Two steps for each of two paths, the launcher's and the parent's, which are equal here.
    EXPECT_EQ(scripted_naming::calls(),
              (std::vector<std::string>{"resolveFinalPath C:\\Apps\\launcher.exe",
                                        "shortenDirectoryPart C:\\Apps\\launcher.exe",
                                        "resolveFinalPath C:\\Apps\\launcher.exe",
                                        "shortenDirectoryPart C:\\Apps\\launcher.exe"}));

    // No reset comes before this second call, so the log still holds the calls for 77 and only an
    // open of 4242 is looked for.
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_PARENT", u"4242");
    EXPECT_FALSE(isChildRole());
    EXPECT_TRUE(fake_win32::runCalls("OpenProcess 4242").empty());
}

}  // namespace
