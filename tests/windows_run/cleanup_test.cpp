#include "run/windows/cleanup_windows.h"

#include <thread>

#include "run/windows/child_process_windows.h"
#include "windows_run_fixture.h"

namespace {

using fake_win32::ChildEnd;
using fake_win32::ChildScript;

const std::u16string kRunDirectory = u"C:\\T\\r";
// The removal opens the run directory by its extended-length form.
const std::string kOpenRoot = "OpenTreeRoot \\\\?\\C:\\T\\r";
const std::string kAttributeTest = "GetFileAttributesW \\\\?\\C:\\T\\r";

class CleanupTest : public WindowsRunTest {
  protected:
    /// A run directory with a file in it, in use as after the walk began.
    void unpackedRunDirectory() {
        fs::create_directories(onDrive(kRunDirectory));
        std::ofstream(onDrive(kRunDirectory + u"\\app.dll")) << "MZ";
        std::copy_n(kRunDirectory.c_str(), kRunDirectory.size() + 1, runDirectory);
        runDirectoryInUse = true;
    }

    /// The calls made on the child's handle, in order.
    static std::vector<std::string> childCalls() {
        std::vector<std::string> calls;
        for (const std::string& call : fake_win32::runCalls()) {
            if (call.find(" child") != std::string::npos) {
                calls.push_back(call);
            }
        }
        return calls;
    }
};

TEST_F(CleanupTest, RemovesTheRunDirectoryWithOneRequestWhenItGoes) {
    unpackedRunDirectory();
    cleanupRun();
    EXPECT_FALSE(fs::exists(onDrive(kRunDirectory)));
    EXPECT_EQ(fake_win32::runCalls(), (std::vector<std::string>{kOpenRoot, kAttributeTest}));

    // It stays in use: a later clean-up asks once more and finds it gone.
    cleanupRun();
    EXPECT_EQ(fake_win32::runCalls("OpenTreeRoot").size(), 2u);
    EXPECT_TRUE(fake_win32::runCalls("Sleep").empty());
}

TEST_F(CleanupTest, RetriesARemovalThatNeverSucceeds20TimesThenGivesUp) {
    unpackedRunDirectory();
    fake_win32::blockRemoval();
    cleanupRun();
    EXPECT_TRUE(fs::exists(onDrive(kRunDirectory)));
    EXPECT_EQ(fake_win32::runCalls("OpenTreeRoot").size(), 21u);
    EXPECT_EQ(fake_win32::runCalls("GetFileAttributesW").size(), 20u);
    EXPECT_EQ(fake_win32::runCalls("Sleep"), std::vector<std::string>(20, "Sleep 100"));
    // Each pause comes between an attribute test and the next removal.
    std::vector<std::string> calls = fake_win32::runCalls();
    EXPECT_EQ(calls.front(), kOpenRoot);
    EXPECT_EQ(calls[1], kAttributeTest);
    EXPECT_EQ(calls[2], "Sleep 100");
    EXPECT_EQ(calls.back(), kOpenRoot);
}

TEST_F(CleanupTest, AFileWhereTheRunDirectoryWasEndsTheRetries) {
    unpackedRunDirectory();
    fake_win32::blockRemoval();
    fs::remove_all(onDrive(kRunDirectory));
    std::ofstream(onDrive(kRunDirectory)) << "not a directory";
    cleanupRun();
    EXPECT_EQ(fake_win32::runCalls("OpenTreeRoot").size(), 1u);
    EXPECT_TRUE(fake_win32::runCalls("Sleep").empty());
}

TEST_F(CleanupTest, RemovesNothingBeforeTheWalkHasBegun) {
    fs::create_directories(onDrive(kRunDirectory));
    std::copy_n(kRunDirectory.c_str(), kRunDirectory.size() + 1, runDirectory);
    cleanupRun();
    EXPECT_TRUE(fake_win32::runCalls().empty());
    EXPECT_TRUE(fs::exists(onDrive(kRunDirectory)));
}

struct ControlCase {
    unsigned long type;
    bool cleansUp;
};

TEST_F(CleanupTest, ConsoleEventsThatEndARunCleanUpOthersAreIgnored) {
    const std::vector<ControlCase> cases = {
        {0, true}, {1, true}, {2, true},  {3, false},          {4, false},
        {5, true}, {6, true}, {7, false}, {0xFFFFFFFF, false},
    };
    for (const ControlCase& example : cases) {
        SCOPED_TRACE(example.type);
        fake_win32::reset(onDrive(u"C:"));
        unpackedRunDirectory();
        // FALSE always: the next handler, finally the system's, still runs.
        EXPECT_EQ(onConsoleControl(example.type), 0);
        EXPECT_EQ(fake_win32::runCalls("OpenTreeRoot").size(), example.cleansUp ? 1u : 0u);
        EXPECT_EQ(fs::exists(onDrive(kRunDirectory)), !example.cleansUp);
    }
}

struct GraceCase {
    const char* what;
    ChildEnd end;
    unsigned long exitCode;
    std::vector<std::string> childCalls;
    int exitStatus;
};

// A console event while the primary thread waits for the child.
TEST_F(CleanupTest, AConsoleEventGivesTheChild5000MillisecondsThenTerminatesIt) {
    const std::vector<GraceCase> cases = {
        {"ends within the grace period",
         ChildEnd::withinGracePeriod,
         0xC000013A,
         {"WaitForSingleObject child INFINITE", "WaitForSingleObject child 5000",
          "GetExitCodeProcess child", "CloseHandle child"},
         static_cast<int>(0xC000013A)},
        // A forced end never reads as success.
        {"still running after it",
         ChildEnd::onlyWhenTerminated,
         0,
         {"WaitForSingleObject child INFINITE", "WaitForSingleObject child 5000",
          "TerminateProcess child 1", "GetExitCodeProcess child", "CloseHandle child"},
         1},
    };
    for (const GraceCase& example : cases) {
        SCOPED_TRACE(example.what);
        fake_win32::reset(onDrive(u"C:"));
        unpackedRunDirectory();
        win32::ProcessHandle child =
            fake_win32::startChildForTest({example.exitCode, example.end, false});

        int exitStatus = -1;
        recordChildProcess(child);
        std::thread primary([&] { exitStatus = waitForChild(child); });
        fake_win32::awaitInfiniteWait();
        EXPECT_EQ(onConsoleControl(0), 0);
        primary.join();

        EXPECT_EQ(exitStatus, example.exitStatus);
        EXPECT_EQ(childCalls(), example.childCalls);
        EXPECT_FALSE(fs::exists(onDrive(kRunDirectory)));
    }
}

// A console event once the child has ended, while the application's other
// processes run on: they have the grace period, then the job ends them, and
// only then does the run directory go.
TEST_F(CleanupTest, AConsoleEventGivesWhatTheApplicationLeftRunning5000Milliseconds) {
    const struct {
        const char* what;
        std::vector<unsigned long> counts;
        size_t pauses;
        bool terminated;
    } cases[] = {
        {"they end within the grace period", {2, 1, 1, 0}, 3, false},
        {"they run on", std::vector<unsigned long>(500, 1), 100, true},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.what);
        fake_win32::reset(onDrive(u"C:"));
        unpackedRunDirectory();
        recordApplicationJob(win32::createKillOnCloseJob());
        fake_win32::scriptJobProcesses(example.counts);

        EXPECT_EQ(onConsoleControl(0), 0);

        std::vector<std::string> calls = fake_win32::runCalls();
        EXPECT_EQ(fake_win32::runCalls("Sleep"),
                  std::vector<std::string>(example.pauses, "Sleep 50 (unlocked)"));
        const auto terminated = std::find(calls.begin(), calls.end(), "TerminateJobObject job 1");
        const auto removal = std::find(calls.begin(), calls.end(), kOpenRoot);
        EXPECT_EQ(terminated != calls.end(), example.terminated);
        EXPECT_LT(terminated == calls.end() ? calls.begin() : terminated, removal);
        EXPECT_FALSE(fs::exists(onDrive(kRunDirectory)));
    }
}

// A console launcher shares its console with the child, which gets Ctrl+C
// and Ctrl+Break itself: the launcher goes on waiting for whatever the child
// decides. Other events, and these before a child runs, end the run as ever.
TEST_F(CleanupTest, AConsoleLauncherLeavesCtrlCAndCtrlBreakToItsRunningChild) {
    unpackedRunDirectory();
    childSharesConsoleEvents = true;
    EXPECT_EQ(onConsoleControl(0), 0);  // no child yet: the run ends here
    EXPECT_FALSE(fs::exists(onDrive(kRunDirectory)));

    fake_win32::reset(onDrive(u"C:"));
    unpackedRunDirectory();
    win32::ProcessHandle child =
        fake_win32::startChildForTest({130, ChildEnd::withinGracePeriod, false});
    int exitStatus = -1;
    recordChildProcess(child);
    std::thread primary([&] { exitStatus = waitForChild(child); });
    fake_win32::awaitInfiniteWait();
    EXPECT_EQ(onConsoleControl(0), 1);
    EXPECT_EQ(onConsoleControl(1), 1);
    EXPECT_EQ(childCalls(), (std::vector<std::string>{"WaitForSingleObject child INFINITE"}));
    EXPECT_TRUE(fs::exists(onDrive(kRunDirectory)));

    // The console closing ends the run with the grace period.
    EXPECT_EQ(onConsoleControl(2), 0);
    primary.join();
    EXPECT_EQ(exitStatus, 130);
    EXPECT_FALSE(fs::exists(onDrive(kRunDirectory)));
}

// Two console events (Ctrl+C, then the console closing) and the primary
// thread's own clean-up, all at once.
TEST_F(CleanupTest, ConcurrentCleanUpsActOnTheChildOnceAndRemoveInTurn) {
    unpackedRunDirectory();
    win32::ProcessHandle child =
        fake_win32::startChildForTest({0, ChildEnd::onlyWhenTerminated, false});

    int exitStatus = -1;
    recordChildProcess(child);
    std::thread primary([&] {
        exitStatus = waitForChild(child);
        cleanupRun();
    });
    fake_win32::awaitInfiniteWait();
    std::thread interrupt([] { onConsoleControl(0); });
    std::thread close([] { onConsoleControl(2); });
    interrupt.join();
    close.join();
    primary.join();

    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(childCalls(),
              (std::vector<std::string>{
                  "WaitForSingleObject child INFINITE", "WaitForSingleObject child 5000",
                  "TerminateProcess child 1", "GetExitCodeProcess child", "CloseHandle child"}));
    // Every removal call came from the thread that held the removal lock; the
    // first removal took the directory, so each other one stops at once.
    for (const std::string& call : fake_win32::runCalls()) {
        EXPECT_EQ(call.find("(unlocked)"), std::string::npos) << call;
    }
    EXPECT_EQ(fake_win32::runCalls("OpenTreeRoot").size(), 3u);
    EXPECT_TRUE(fake_win32::runCalls("Sleep").empty());
    EXPECT_FALSE(fs::exists(onDrive(kRunDirectory)));
}

}  // namespace
