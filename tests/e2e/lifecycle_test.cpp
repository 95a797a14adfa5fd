// The application's life as users see it: a closed terminal, signals that
// are only passed on, settings that a shell leaves for a background job,
// processes that the application starts, and a launcher that is killed
// outright. In every case no run directory and no process is left.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

/// Waits until process has ended: gone from /proc, or a zombie.
void waitUntilEnded(pid_t process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t end = text.rfind(')');
        if (!stat || end == std::string::npos || text.compare(end + 2, 1, "Z") == 0) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("process " + std::to_string(process) + " did not end");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

pid_t processOfReadyLine(const std::string& line) {
    EXPECT_THAT(line, StartsWith("ready "));
    return static_cast<pid_t>(std::stol(line.substr(6)));
}

/// The launcher is supervising once it waits for its application.
void waitUntilWaiting(pid_t launcher) {
    waitUntilInSystemCall(launcher, {SYS_wait4, SYS_waitid});
}

// A closed terminal hangs up: the application gets SIGHUP (from the launcher,
// whom the kernel tells as the session's leader), ends, and the launcher
// removes the run directory and ends with it.
TEST_F(LauncherTest, ClosedTerminalLeavesNothing) {
    LaunchOptions options = probeRun({"ready", "sleep-forever"});
    options.inTerminal = true;
    LauncherProcess launcher(options);
    const pid_t application = processOfReadyLine(launcher.readLine());
    waitUntilWaiting(launcher.pid());
    launcher.hangUp();
    Outcome outcome = launcher.finish();
    EXPECT_TRUE(WIFEXITED(outcome.waitStatus)) << outcome.waitStatus;
    EXPECT_EQ(outcome.exitCode(), 128 + SIGHUP);
    waitUntilEnded(application);
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// SIGHUP from another process ends the run as SIGTERM does.
TEST_F(LauncherTest, HangUpSignalEndsTheRunAsTermDoes) {
    LauncherProcess launcher(probeRun({"ready", "sleep-forever"}));
    const pid_t application = processOfReadyLine(launcher.readLine());
    waitUntilWaiting(launcher.pid());
    ASSERT_EQ(kill(launcher.pid(), SIGHUP), 0);
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 128 + SIGINT);  // forwarded as SIGINT
    waitUntilEnded(application);
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// SIGUSR1 goes to the application as itself; the run goes on.
TEST_F(LauncherTest, UserSignalReachesTheApplication) {
    LauncherProcess launcher(probeRun({"await-user-signal", "exit", "4"}));
    processOfReadyLine(launcher.readLine());
    waitUntilWaiting(launcher.pid());
    ASSERT_EQ(kill(launcher.pid(), SIGUSR1), 0);
    EXPECT_EQ(launcher.readLine(), "signal 10 user " + std::to_string(launcher.pid()));
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 4) << outcome.errors;
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A shell starts a background job with SIGINT ignored: the packed program
// survives a SIGINT as the unpacked one would, and inherits it ignored.
TEST_F(LauncherTest, InheritedIgnoredInterruptStaysIgnored) {
    LaunchOptions options = probeRun({"ignored-signals", "ready", "sleep-forever"});
    options.ignoreInterrupt = true;
    LauncherProcess launcher(options);
    EXPECT_EQ(launcher.readLine(), "ignored SIGINT");
    const pid_t application = processOfReadyLine(launcher.readLine());
    waitUntilWaiting(launcher.pid());
    ASSERT_EQ(kill(launcher.pid(), SIGINT), 0);
    ASSERT_EQ(kill(application, SIGINT), 0);
    // Both are still there: the launcher still waits, and it can still be
    // asked to end the run.
    waitUntilWaiting(launcher.pid());
    ASSERT_EQ(kill(application, SIGKILL), 0);
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 128 + SIGKILL);
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// An entry that is a wrapper script starts the real program without exec:
// SIGTERM to the launcher reaches the program too, as SIGINT from the
// launcher, and nothing is left.
TEST_F(LauncherTest, WrapperScriptAndItsProgramBothEnd) {
    const fs::path source = scratch() / "wrapped";
    fs::create_directory(source);
    fs::copy_file(ONEFILE_E2E_PROBE_PATH, source / "probe");
    std::ofstream(source / "run") << "#!/bin/sh\n"
                                     "\"$(dirname \"$0\")/probe\" block-interrupts ready "
                                     "await-signal exit 0\n"
                                     "echo after\n";
    fs::permissions(source / "run", fs::perms(0755));
    fs::permissions(source / "probe", fs::perms(0755));
    const fs::path launcher = scratch() / "bin" / "wrapped";
    runPacker({"build", "--entry", "run", source.string(), launcher.string()});

    LauncherProcess run(runOf(launcher, {}));
    const pid_t program = processOfReadyLine(run.readLine());
    waitUntilWaiting(run.pid());
    ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    EXPECT_EQ(run.readLine(), "signal 2 user " + std::to_string(run.pid()));
    Outcome outcome = run.finish();
    EXPECT_NE(outcome.exitCode(), 0);  // the shell itself ends by the interrupt
    waitUntilEnded(program);
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// An application that starts a process of its own and ends: the run
// directory stays until that process has ended too.
TEST_F(LauncherTest, FilesStayUntilTheLastProcessEnds) {
    const fs::path report = scratch() / "detached-saw";
    Outcome outcome = LauncherProcess(probeRun({"detach", report.string(), "exit", "6"})).finish();
    EXPECT_EQ(outcome.exitCode(), 6) << outcome.errors;
    std::ifstream saw(report);
    std::string text;
    std::getline(saw, text);
    EXPECT_EQ(text, "present");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A launcher killed outright takes its application with it; the next run
// removes the run directory that it left, and leaves a live run's alone.
TEST_F(LauncherTest, KilledLaunchersDirectoryIsSweptByTheNextRun) {
    fs::path killedDirectory;
    {
        LauncherProcess killed(probeRun({"ready", "sleep-forever"}));
        const pid_t application = processOfReadyLine(killed.readLine());
        waitUntilWaiting(killed.pid());
        killedDirectory = leftInTemporaryDirectory().at(0);
        ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
        killed.finish();
        waitUntilEnded(application);
    }
    ASSERT_TRUE(fs::exists(killedDirectory));

    // The next run sweeps once its application runs.
    LauncherProcess live(probeRun({"ready", "sleep-forever"}));
    processOfReadyLine(live.readLine());
    waitUntilWaiting(live.pid());
    const std::vector<fs::path> liveOnly = leftInTemporaryDirectory();
    ASSERT_THAT(liveOnly, SizeIs(1));
    EXPECT_NE(liveOnly[0], killedDirectory);

    // A run that sweeps while another one runs leaves that one's directory.
    Outcome next = LauncherProcess(probeRun({"exit", "0"})).finish();
    EXPECT_EQ(next.exitCode(), 0) << next.errors;
    EXPECT_EQ(leftInTemporaryDirectory(), liveOnly);

    ASSERT_EQ(kill(live.pid(), SIGTERM), 0);
    live.finish();
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
