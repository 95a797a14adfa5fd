/*
 * Runs the launcher with its TMPDIR in an awkward state and checks the exit status, the error text
 * and what is left on disk. Each parameter holds a function that prepares the directory below the
 * fixture's scratch directory, the status to expect and, where creation must fail, the reason in
 * the message. The one test body prepares the directory, starts the launcher, waits for it to
 * finish and only then looks at the directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "reliability_fixture.h"

namespace {

using ::testing::MatchesRegex;

// The last argument is the status expected where the run directory can be made: 5 shows the
// application ran, while the failing cases expect 2.
const std::vector<std::string> kExitOnItsOwn = {"exit-after", "0", "5"};
constexpr PayloadShape kPayload{10, 256u << 10};

/// A TMPDIR as the case makes it below the scratch directory, and where the
/// launchers' leftovers would show.
struct PreparedDirectory {
    // Goes into TMPDIR as it is; it need not exist or be a directory.
    fs::path temporaryDirectory;
    fs::path watched;  // empty: nothing to watch
};

struct TemporaryDirectoryCase {
    const char* name;
    std::function<PreparedDirectory(const fs::path& scratch)> prepare;
    int status;
    const char* creationError;  // why the run directory cannot be made; null when it can
};

// GoogleTest finds this overload by argument-dependent lookup and names the case in its reports
// instead of dumping the struct's bytes.
void PrintTo(const TemporaryDirectoryCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// The mode is set after creation, so the umask has no say in it.
PreparedDirectory withMode(const fs::path& scratch, fs::perms mode) {
    fs::path directory = scratch / "restricted";
    fs::create_directory(directory);
    fs::permissions(directory, mode);
    return {directory, directory};
}

class TemporaryDirectoryFaultTest : public ReliabilityTest,
                                    public ::testing::WithParamInterface<TemporaryDirectoryCase> {};

TEST_P(TemporaryDirectoryFaultTest, EndsAsPromised) {
    const fs::path& launcher = payloadLauncher(kPayload);
    PreparedDirectory prepared = GetParam().prepare(scratch());
    LaunchOptions options = runOf(launcher, kExitOnItsOwn);
    options.environment = {"TMPDIR=" + prepared.temporaryDirectory.string()};
    options.withoutPermissionOverride = true;  // modes bind root as they bind everyone
    Outcome outcome = LauncherProcess(options).finish();

    EXPECT_EQ(outcome.exitCode(), GetParam().status) << outcome.errors;
    if (GetParam().creationError != nullptr) {
        // MatchesRegex must match the whole text, so a second line would fail the case. The
        // directory is escaped because its characters would otherwise count as pattern.
        EXPECT_THAT(outcome.errors,
                    MatchesRegex("Error, couldn't create the run directory '" +
                                 regexEscaped(prepared.temporaryDirectory.string()) + "/" +
                                 kRunDirectoryPattern + "': " + GetParam().creationError + "\n"));
    } else {
        EXPECT_EQ(outcome.errors, "");
    }
    if (!prepared.watched.empty()) {
        // Listing needs read permission, which the "Unreadable" case took away, so the mode is
        // opened first. For "Missing" this also demands that the directory now exists: permissions
        // throws if it does not.
        fs::permissions(prepared.watched, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(prepared.watched));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directories, TemporaryDirectoryFaultTest,
    ::testing::Values(
        TemporaryDirectoryCase{"Unwritable",
                               [](const fs::path& scratch) {
                                   // Mode 0500: entries can be looked up, but none can be added.
                                   return withMode(scratch,
                                                   fs::perms::owner_read | fs::perms::owner_exec);
                               },
                               2, "Permission denied"},
        TemporaryDirectoryCase{"NotSearchable",
                               [](const fs::path& scratch) {
                                   // Mode 0600: without the search bit no name below the directory
                                   // resolves, although it is writable.
                                   return withMode(scratch,
                                                   fs::perms::owner_read | fs::perms::owner_write);
                               },
                               2, "Permission denied"},
        // Nothing needs the listing: the run directory is made and removed by its name.
        TemporaryDirectoryCase{"Unreadable",
                               [](const fs::path& scratch) {
                                   return withMode(scratch,
                                                   fs::perms::owner_write | fs::perms::owner_exec);
                               },
                               5, nullptr},
        TemporaryDirectoryCase{"RegularFile",
                               [](const fs::path& scratch) {
                                   // The temporary stream closes at the end of the statement, so
                                   // the file is complete before the launcher starts.
                                   std::ofstream(scratch / "file") << "not a directory\n";
                                   return PreparedDirectory{scratch / "file", {}};
                               },
                               2, "Not a directory"},
        // Made on the way, and kept: only the run directory is the launcher's to remove.
        TemporaryDirectoryCase{"Missing",
                               [](const fs::path& scratch) {
                                   // Two levels are absent, so making just the last one would not
                                   // be enough.
                                   fs::path missing = scratch / "missing" / "deeper";
                                   return PreparedDirectory{missing, missing};
                               },
                               5, nullptr}),
    [](const auto& instance) { return instance.param.name; });

}  // namespace
