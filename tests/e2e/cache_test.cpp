// Packages built with --cache: a persistent run directory that the first run
// unpacks and publishes and later runs use as it is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class CacheTest : public LauncherTest {
  protected:
    fs::path cacheHome() const { return scratch() / "cache"; }
    fs::path versions() const { return cacheHome() / "onefile"; }

    /// The probe packed with --cache as "tool"; extra files make a version
    /// of its own.
    fs::path cachedLauncher(const std::string& extra = "", size_t bulkMegabytes = 0) {
        const fs::path source = scratch() / "cached-source";
        fs::remove_all(source);
        fs::create_directories(source);
        fs::copy_file(ONEFILE_E2E_PROBE_PATH, source / "app");
        fs::permissions(source / "app", fs::perms(0755));
        std::ofstream(source / "version.txt") << extra;
        for (size_t i = 0; i < bulkMegabytes; ++i) {
            std::ofstream(source / ("bulk" + std::to_string(i)), std::ios::binary)
                << std::string(1 << 20, static_cast<char>('a' + i % 26));
        }
        const fs::path launcher = scratch() / "bin" / "tool";
        runPacker({"build", "--cache", "--entry", "app", source.string(), launcher.string()});
        return launcher;
    }

    LaunchOptions cachedRun(const fs::path& launcher, const std::vector<std::string>& steps) {
        LaunchOptions options = runOf(launcher, steps);
        options.environment.push_back("XDG_CACHE_HOME=" + cacheHome().string());
        return options;
    }

    std::vector<std::string> versionNames() const {
        std::vector<std::string> names;
        if (fs::exists(versions())) {
            for (const auto& item : fs::directory_iterator(versions())) {
                names.push_back(item.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CacheTest, FirstRunPublishesAndLaterRunsUseItAsItIs) {
    const fs::path launcher = cachedLauncher();
    Outcome first =
        LauncherProcess(cachedRun(launcher, {"symlink", "kept", "left-by-first", "report"}))
            .finish();
    ASSERT_EQ(first.exitCode(), 0) << first.errors;
    const fs::path published = ProbeReport::parse(first.output).executable.parent_path();
    EXPECT_EQ(published.parent_path(), versions());
    EXPECT_THAT(published.filename().string(), MatchesRegex("tool-[0-9a-f]{16}"));
    EXPECT_TRUE(fs::is_symlink(published / "left-by-first")) << "the run removed it";

    Outcome second = LauncherProcess(cachedRun(launcher, {"report"})).finish();
    ASSERT_EQ(second.exitCode(), 0) << second.errors;
    EXPECT_EQ(ProbeReport::parse(second.output).executable.parent_path(), published);
    EXPECT_TRUE(fs::is_symlink(published / "left-by-first")) << "it was unpacked again";
    EXPECT_EQ(second.errors, "");
    EXPECT_THAT(versionNames(), ElementsAre(published.filename().string()));
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// Many first runs at once: one publishes, every other one uses what it
// published, and no run ever starts from a partial directory.
TEST_F(CacheTest, RacingFirstRunsShareOnePublishedDirectory) {
    const fs::path launcher = cachedLauncher();
    constexpr int kRuns = 100;
    std::vector<std::unique_ptr<LauncherProcess>> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(std::make_unique<LauncherProcess>(cachedRun(launcher, {"report"})));
    }
    std::vector<std::string> places;
    for (auto& run : runs) {
        Outcome outcome = run->finish();
        ASSERT_EQ(outcome.exitCode(), 0) << outcome.errors;
        EXPECT_EQ(outcome.errors, "");
        places.push_back(ProbeReport::parse(outcome.output).executable.parent_path().string());
    }
    const std::vector<std::string> names = versionNames();
    ASSERT_EQ(names.size(), 1u) << "a partial directory stayed, or two were published";
    for (const std::string& place : places) {
        EXPECT_EQ(place, (versions() / names.front()).string());
    }
}

// What stands at the package's name and is not a complete directory of the
// user is replaced; a place open to other users is not used at all.
TEST_F(CacheTest, DamagedOrOpenCacheIsNotUsed) {
    const fs::path launcher = cachedLauncher();
    Outcome first = LauncherProcess(cachedRun(launcher, {"report"})).finish();
    ASSERT_EQ(first.exitCode(), 0) << first.errors;
    const fs::path published = ProbeReport::parse(first.output).executable.parent_path();

    // Cut short by a crash: no marker. The next run unpacks it again.
    for (const auto& item : fs::directory_iterator(published)) {
        if (item.path().filename().string().starts_with(".onefile-")) {
            fs::remove(item.path());
        }
    }
    fs::remove(published / "version.txt");
    Outcome again = LauncherProcess(cachedRun(launcher, {"report"})).finish();
    ASSERT_EQ(again.exitCode(), 0) << again.errors;
    EXPECT_TRUE(fs::exists(published / "version.txt"));

    // Another user's directory at the name stays untouched and unused
    // (where the test may give it away: as root, outside a user namespace).
    if (geteuid() == 0 && chown(published.c_str(), 65534, 65534) == 0) {
        Outcome foreign = LauncherProcess(cachedRun(launcher, {"report"})).finish();
        EXPECT_EQ(foreign.exitCode(), 0) << foreign.errors;
        EXPECT_THAT(foreign.errors, MatchesRegex("Warning, the cache directory '.*' holds "
                                                 "something at the package's name that this run "
                                                 "cannot replace; .*\n"));
        EXPECT_EQ(ProbeReport::parse(foreign.output).executable.parent_path().parent_path(),
                  temporaryDirectory());
        EXPECT_TRUE(fs::exists(published / "version.txt"));
        ASSERT_EQ(chown(published.c_str(), 0, 0), 0);
    }

    // Writable by others: a warning, then a run of its own in TMPDIR.
    fs::permissions(versions(), fs::perms(0777));
    Outcome open = LauncherProcess(cachedRun(launcher, {"report"})).finish();
    EXPECT_EQ(open.exitCode(), 0) << open.errors;
    EXPECT_THAT(open.errors, MatchesRegex("Warning, the cache directory '.*/cache/onefile/' is "
                                          "open to other users; this run unpacks into the "
                                          "temporary directory\\.\n"));
    EXPECT_EQ(ProbeReport::parse(open.output).executable.parent_path().parent_path(),
              temporaryDirectory());
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A new version removes an old one that no run uses, and leaves one that a
// run uses alone.
TEST_F(CacheTest, OldVersionsGoOnceNoRunUsesThem) {
    const fs::path first = cachedLauncher("one");
    LauncherProcess running(cachedRun(first, {"ready", "sleep-forever"}));
    running.readLine();
    ASSERT_EQ(versionNames().size(), 1u);
    const std::string oldVersion = versionNames().front();

    const fs::path second = cachedLauncher("two");
    Outcome newer = LauncherProcess(cachedRun(second, {"exit", "0"})).finish();
    ASSERT_EQ(newer.exitCode(), 0) << newer.errors;
    EXPECT_EQ(versionNames().size(), 2u) << "the version in use was removed";

    kill(running.pid(), SIGTERM);
    running.finish();
    Outcome later = LauncherProcess(cachedRun(second, {"exit", "0"})).finish();
    ASSERT_EQ(later.exitCode(), 0) << later.errors;
    const std::vector<std::string> left = versionNames();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left.front(), oldVersion);
}

// A first run that does not finish its unpack publishes nothing and leaves
// nothing: a file-size limit stops it, and so does an interrupt.
TEST_F(CacheTest, UnfinishedFirstRunPublishesNothing) {
    const fs::path launcher = cachedLauncher("", 16);
    LaunchOptions limited = cachedRun(launcher, {"exit", "0"});
    limited.fileSizeLimit = 1 << 19;
    Outcome stopped = LauncherProcess(limited).finish();
    EXPECT_EQ(stopped.exitCode(), 2) << stopped.errors;
    EXPECT_THAT(versionNames(), IsEmpty());

    // Stopped as soon as its partial directory appears, then interrupted.
    fs::create_directories(versions());
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_NE(inotify_add_watch(watch, versions().c_str(), IN_CREATE), -1);
    LauncherProcess interrupted(cachedRun(launcher, {"exit", "0"}));
    alignas(inotify_event) char event[4096];
    ASSERT_GT(read(watch, event, sizeof event), 0);
    kill(interrupted.pid(), SIGSTOP);
    close(watch);
    kill(interrupted.pid(), SIGINT);
    kill(interrupted.pid(), SIGCONT);
    Outcome outcome = interrupted.finish();
    EXPECT_NE(outcome.exitCode(), 0);
    EXPECT_THAT(versionNames(), IsEmpty());
}

}  // namespace
