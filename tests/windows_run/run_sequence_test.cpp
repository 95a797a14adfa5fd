/*
 * Runs the launcher's whole sequence over the fake Win32 layer: as the parent that unpacks and
 * starts a child, as the child that loads the unpacked DLL, and as the launcher of a program. A
 * test scripts the fake first, then calls run, then checks the status, the recorded calls, the
 * environment or the files on the fake's drive. State outlives a run, so a test that runs twice in
 * its own process calls forgetRun in between. Fatal ends happen inside EXPECT_EXIT's child
 * process, where only stderr, the exit status and the files can be seen from outside.
 */
#include "run/windows/run_sequence_windows.h"

#include "run/windows/cleanup_windows.h"
#include "windows_run_fixture.h"

namespace {

using fake_win32::ChildEnd;

using ParentRoleTest = WindowsRunTest;
using ChildRoleTest = WindowsRunTest;
using ProgramEntryTest = WindowsRunTest;
using RunFailureTest = WindowsRunTest;

/// The environment writes as "NAME=value", or "NAME removed".
std::vector<std::string> environmentWrites() {
    std::vector<std::string> writes;
    for (const fake_win32::EnvironmentWrite& write : fake_win32::environmentWrites()) {
        writes.push_back(write.value ? write.name + "=" + *write.value : write.name + " removed");
    }
    return writes;
}

// ---- the parent role

TEST_F(ParentRoleTest, UnpacksStartsTheChildRoleWaitsAndRemovesTheRunDirectory) {
    fake_win32::setCommandLine(u"launcher.exe a \"b c\"", {u"launcher.exe", u"a", u"b c"});
    // The fields as the tests use them: the exit code 3, an end that comes once the launcher
    // waits, and whether reading the exit code fails.
    fake_win32::scriptChild({3, ChildEnd::whenWaited, false});
    bool unpackedAtStart = false;
    fake_win32::onChildStart([&] {
        unpackedAtStart =
            readWholeFile(onDrive(kParentRunDirectory + u"\\app.dll")) == "MZ app" &&
            readWholeFile(onDrive(kParentRunDirectory + u"\\data\\greeting.txt")) == "hello";
    });

    EXPECT_EQ(run(applicationPackage()), 3);

    EXPECT_TRUE(unpackedAtStart);
    EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));
    // The order carries the guarantees. The child is created suspended and put into the job before
    // its thread resumes, so it cannot start a process before it has joined. The directory is
    // locked before the child exists, and is unlocked only after the child has ended and the job
    // has been queried; the removal follows the unlock.
    EXPECT_EQ(fake_win32::runCalls(), (std::vector<std::string>{
                                          "SetDllDirectoryW ",
                                          "SetConsoleCtrlHandler",
                                          "LockDirectory \\\\?\\C:\\Temp\\onefile_4242",
                                          "CreateJobObjectW kill-on-close",
                                          "GetStdHandle",
                                          "GetCommandLineW",
                                          "CommandLineToArgvW launcher.exe a \"b c\"",
                                          "CreateProcessW C:\\Apps\\launcher.exe suspended",
                                          "AssignProcessToJobObject job child",
                                          "ResumeThread thread",
                                          "CloseHandle thread",
                                          "WaitForSingleObject child INFINITE",
                                          "GetExitCodeProcess child",
                                          "CloseHandle child",
                                          "QueryInformationJobObject job",
                                          "QueryInformationJobObject job",
                                          "UnlockDirectory",
                                          "OpenTreeRoot \\\\?\\C:\\Temp\\onefile_4242",
                                          "GetFileAttributesW \\\\?\\C:\\Temp\\onefile_4242",
                                      }));
    EXPECT_EQ(fake_win32::registeredConsoleHandler(), &onConsoleControl);

    // The same executable by its module path; element 0 replaced by it.
    std::vector<fake_win32::StartedProcess> started = fake_win32::startedProcesses();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].applicationName, kLauncherPath);
    // The rest of the line keeps its quotes, so that the child splits it into the same arguments.
    EXPECT_EQ(started[0].commandLine, u"C:\\Apps\\launcher.exe a \"b c\"");
    win32::StandardHandles handles = started[0].handles;
    EXPECT_NE(handles.input, nullptr);
    EXPECT_NE(handles.output, handles.input);
    EXPECT_NE(handles.error, handles.output);
}

// A helper that the application started and left running still has its
// files: the run directory goes once the job holds no process.
TEST_F(ParentRoleTest, WaitsForWhatTheApplicationLeftRunningBeforeTheRemoval) {
    fake_win32::scriptChild({6, ChildEnd::whenWaited, false});
    // Successive counts of processes in the job: two queries find some left, the third finds none.
    fake_win32::scriptJobProcesses({2, 1, 0});

    EXPECT_EQ(run(applicationPackage()), 6);

    EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));
    std::vector<std::string> calls = fake_win32::runCalls();
    const auto childEnded = std::find(calls.begin(), calls.end(), "CloseHandle child");
    ASSERT_NE(childEnded, calls.end());
    // The seven calls after the child's handle is closed: counts 2 and 1 each bring a sleep of 50,
    // count 0 ends the wait, and one more query comes before the lock is released.
    EXPECT_EQ(std::vector<std::string>(childEnded + 1, childEnded + 8),
              (std::vector<std::string>{"QueryInformationJobObject job", "Sleep 50 (unlocked)",
                                        "QueryInformationJobObject job", "Sleep 50 (unlocked)",
                                        "QueryInformationJobObject job",
                                        "QueryInformationJobObject job", "UnlockDirectory"}));
    // What is left running is waited for, not killed.
    EXPECT_TRUE(fake_win32::runCalls("TerminateJobObject").empty());
}

TEST_F(ParentRoleTest, ResetsTheEnvironmentBeforeNamingTheRunDirectoryAndAddsItsOwn) {
    // Left behind by an outer run, or by a parent whose id is reused.
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_PARENT", u"78");
    // Id 78 is alive but runs another program, so the leftover variable must not turn this run
    // into a child role.
    fake_win32::addProcess(78, u"C:\\Apps\\other.exe");
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_START", u"1");
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_TIME_US", u"000001");
    fake_win32::setEnvironment(u"TALVEX_ONEFILE_RANDOM", u"stale");

    // Element 0 is given as "launcher" and must reach TALVEX_ORIGINAL_ARGV0 in that form, not as
    // the module path.
    run(applicationPackage(), {u"launcher", u"x"});

    // The draw made by the scripted expansion is absent from this list because it sets the fake's
    // environment directly, not through a recorded write.
    EXPECT_EQ(environmentWrites(), (std::vector<std::string>{
                                       "TALVEX_ONEFILE_START removed",
                                       "TALVEX_ONEFILE_TIME_US removed",
                                       "TALVEX_ONEFILE_RANDOM removed",
                                       "TALVEX_ONEFILE_PARENT=4242",
                                       "TALVEX_ONEFILE_DIRECTORY=C:\\Apps",
                                       "TALVEX_ORIGINAL_ARGV0=launcher",
                                   }));
    // The spec expanded with the launcher's own id, then became a full path.
    EXPECT_EQ(scripted_naming::calls().at(4),
              "expandSpec {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}");
    // The scripted name takes its number from TALVEX_ONEFILE_PARENT. With the leftover 78 still
    // there it would be onefile_78; 4242 shows that the launcher wrote its own id first.
    EXPECT_EQ(scripted_naming::calls().at(5), "makeFullPath C:\\Temp\\onefile_4242");
}

TEST_F(ParentRoleTest, ExitsWithTheChildsExitCodeUnchanged) {
    // 258 does not fit in eight bits and would come back as 2 if it were cut to a byte; 0xC0000005
    // does not fit in a positive int.
    for (unsigned long exitCode : {0ul, 3ul, 258ul, 0xC0000005ul}) {
        SCOPED_TRACE(exitCode);
        forgetRun();
        fake_win32::scriptChild({exitCode, ChildEnd::whenWaited, false});
        EXPECT_EQ(run(applicationPackage()), static_cast<int>(exitCode));
    }
}

TEST_F(ParentRoleTest, AnUnreadableExitCodeGivesStatus1AndStillRemoves) {
    // The true makes the exit code unreadable, so the 0 beside it must not be reported as success.
    fake_win32::scriptChild({0, ChildEnd::whenWaited, true});
    EXPECT_EQ(run(applicationPackage()), 1);
    EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));
    EXPECT_EQ(fake_win32::runCalls("CloseHandle child").size(), 1u);
}

TEST_F(ParentRoleTest, ALauncherInADrivesRootGivesTheDriveAsItsDirectory) {
    fake_win32::setModuleFileName(u"C:\\launcher.exe");
    run(applicationPackage());
    // The directory is the path up to its last backslash, with the backslash left out, so
    // C:\launcher.exe gives C: and not C:\.
    EXPECT_EQ(environment(u"TALVEX_ONEFILE_DIRECTORY"), "C:");
    EXPECT_EQ(fake_win32::startedProcesses().front().commandLine, u"C:\\launcher.exe");
}

TEST_F(ParentRoleTest, AModulePathWithASpaceIsQuotedForTheChild) {
    fake_win32::setModuleFileName(u"C:\\My Apps\\launcher.exe");
    run(applicationPackage());
    EXPECT_EQ(environment(u"TALVEX_ONEFILE_DIRECTORY"), "C:\\My Apps");
    // Without quotes the child would split its own path at the space and see C:\My as element 0.
    EXPECT_EQ(fake_win32::startedProcesses().front().commandLine, u"\"C:\\My Apps\\launcher.exe\"");
}

// ---- the child role

struct RunCodeCall {
    std::vector<std::u16string> arguments;
    std::u16string dllPath;
};
// run_code is a plain function pointer that can carry no captured state, so the call is recorded
// in a global.
RunCodeCall lastRunCodeCall;

int recordingRunCode(int count, WideChar** arguments, const WideChar* dllPath) {
    // Copies the strings, as the pointers need not stay valid once run has returned.
    lastRunCodeCall = {{arguments, arguments + count}, dllPath};
    return 7;
}

TEST_F(ChildRoleTest, LoadsTheFirstEntryFromTheParentsRunDirectoryAndRunsIt) {
    becomeChildRole();
    fake_win32::setRunCode(recordingRunCode);

    EXPECT_EQ(run(applicationPackage(), {u"launcher", u"a b", u""}), 7);

    EXPECT_EQ(lastRunCodeCall.arguments, (std::vector<std::u16string>{u"launcher", u"a b", u""}));
    EXPECT_EQ(lastRunCodeCall.dllPath, u"C:\\Temp\\onefile_77\\app.dll");
    // The process named as parent is asked for its module path to settle the role, and its handle
    // is closed before anything is loaded. The run directory joins the DLL search before the load,
    // so that DLLs beside app.dll can be found.
    EXPECT_EQ(fake_win32::runCalls(), (std::vector<std::string>{
                                          "SetDllDirectoryW ",
                                          "OpenProcess 77",
                                          "K32GetModuleFileNameExW process 77",
                                          "CloseHandle process 77",
                                          "AddDllDirectory C:\\Temp\\onefile_77",
                                          "LoadLibraryExW C:\\Temp\\onefile_77\\app.dll",
                                          "GetProcAddress run_code",
                                      }));
    // It reads the first name only: it writes nothing, changes no variable,
    // registers no handler and removes nothing.
    EXPECT_TRUE(driveIsEmpty());
    EXPECT_TRUE(environmentWrites().empty());
}

// ---- a program as the entry: the parent starts it itself

/// A package whose entry is a program, with a DLL beside it.
Bytes programPackage() {
    return attachedData(rawBlockFrame(
        entryStream({{u"bin\\app.exe", bytesOf("MZ app")}, {u"bin\\zlib1.dll", bytesOf("MZ z")}})));
}

TEST_F(ProgramEntryTest, StartsTheEntryWithEveryArgumentAndPassesItsExitCodeThrough) {
    settings().entryKind = kEntryExecutable;
    // A live launcher named as parent makes no child role of a program's launcher.
    becomeChildRole();
    // Empty arguments at both ends are the ones that a careless split or rebuild would lose.
    fake_win32::setCommandLine(u"launcher.exe \"\" \"b c\" \"\"",
                               {u"launcher.exe", u"", u"b c", u""});
    fake_win32::scriptChild({0xC000013A, ChildEnd::whenWaited, false});
    bool unpackedAtStart = false;
    fake_win32::onChildStart([&] {
        unpackedAtStart =
            readWholeFile(onDrive(kParentRunDirectory + u"\\bin\\zlib1.dll")) == "MZ z";
    });

    EXPECT_EQ(run(programPackage()), static_cast<int>(0xC000013A));

    EXPECT_TRUE(unpackedAtStart);
    EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));
    std::vector<fake_win32::StartedProcess> started = fake_win32::startedProcesses();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].applicationName, kParentRunDirectory + u"\\bin\\app.exe");
    // The file that is started is the unpacked program, but element 0 of its command line stays
    // the launcher's path.
    EXPECT_EQ(started[0].commandLine, u"C:\\Apps\\launcher.exe \"\" \"b c\" \"\"");
    // becomeChildRole had named 77 as the parent; the launcher overwrites it with its own id.
    EXPECT_EQ(environment(u"TALVEX_ONEFILE_PARENT"), "4242");
    // No role detection, nothing loaded into the launcher.
    EXPECT_TRUE(fake_win32::runCalls("OpenProcess").empty());
    EXPECT_TRUE(fake_win32::runCalls("LoadLibraryExW").empty());
}

TEST_F(ProgramEntryTest, AProgramThatLacksADllHasItNamedAndItsExitCodeKept) {
    settings().entryKind = kEntryExecutable;
    recordExternalModules({u"KERNEL32.dll", u"vcruntime140.dll", u"USER32.dll"});
    // Two recorded modules are missing; the message names only the first in recorded order,
    // vcruntime140.dll.
    fake_win32::setMissingModules({u"vcruntime140.dll", u"USER32.dll"});
    fake_win32::scriptChild({win32::kStatusDllNotFound, ChildEnd::whenWaited, false});

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(static_cast<uint32_t>(run(programPackage())), win32::kStatusDllNotFound);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error, the application could not start: 'vcruntime140.dll', which it needs, was "
              "not found.\n");
    EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));

    // Any other exit code is the program's own business.
    forgetRun();
    fake_win32::scriptChild({3, ChildEnd::whenWaited, false});
    ::testing::internal::CaptureStderr();
    // Only the status for a missing DLL makes the launcher look for a culprit; code 3 is handed on
    // with nothing printed.
    EXPECT_EQ(run(programPackage()), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ProgramEntryTest, AProgramThatDoesNotStartIsNamedInTheSystemText) {
    settings().entryKind = kEntryExecutable;
    // The system's text for error 193 has a placeholder, %1, which the launcher must fill with the
    // path of the program that it tried to start.
    fake_win32::failCreateProcess(fake_win32::kErrorBadExeFormat);
    EXPECT_EXIT(run(programPackage()), testing::ExitedWithCode(2),
                "^Error, couldn't launch child \\(\\[Error 193\\] "
                "C:\\\\Temp\\\\onefile_4242\\\\bin\\\\app\\.exe is not a valid Win32 "
                "application\\.\\)\n$");
}

// ---- the job that ends the child with the launcher

using ChildJobTest = WindowsRunTest;

TEST_F(ChildJobTest, AProgramEntryJoinsTheJobBeforeItRuns) {
    settings().entryKind = kEntryExecutable;
    run(programPackage());
    EXPECT_EQ(
        fake_win32::runCalls("CreateProcessW"),
        std::vector<std::string>{"CreateProcessW C:\\Temp\\onefile_4242\\bin\\app.exe suspended"});
    EXPECT_EQ(fake_win32::runCalls("AssignProcessToJobObject"),
              std::vector<std::string>{"AssignProcessToJobObject job child"});
    EXPECT_EQ(fake_win32::runCalls("ResumeThread"),
              std::vector<std::string>{"ResumeThread thread"});
}

TEST_F(ChildJobTest, WithoutAJobTheChildRunsAsBefore) {
    // The two failures come at different points: with no job the child is not suspended at all,
    // while a refusal comes when it already is.
    for (bool assignmentRefused : {false, true}) {
        SCOPED_TRACE(assignmentRefused ? "the job refuses the child" : "no job can be made");
        forgetRun();
        fake_win32::reset(onDrive(u"C:"));
        if (assignmentRefused) {
            fake_win32::failJobAssignment();
        } else {
            fake_win32::failJobCreation();
        }
        fake_win32::scriptChild({5, ChildEnd::whenWaited, false});

        EXPECT_EQ(run(applicationPackage()), 5);

        const std::string creation = assignmentRefused
                                         ? "CreateProcessW C:\\Apps\\launcher.exe suspended"
                                         : "CreateProcessW C:\\Apps\\launcher.exe";
        EXPECT_EQ(fake_win32::runCalls("CreateProcessW"), std::vector<std::string>{creation});
        // The refused child was created suspended, so it must still be resumed once; the other one
        // is already running.
        EXPECT_EQ(fake_win32::runCalls("ResumeThread").size(), assignmentRefused ? 1u : 0u);
        EXPECT_FALSE(fs::exists(onDrive(kParentRunDirectory)));
    }
}

TEST_F(ProgramEntryTest, ConsoleEventsReachItThroughTheConsoleOnlyInAConsoleLauncher) {
    for (uint32_t subsystem : {kSubsystemGui, kSubsystemConsole}) {
        SCOPED_TRACE(subsystem);
        forgetRun();
        settings().subsystem = subsystem;
        run(programPackage());
        // A program started from a console launcher shares its console, so the system delivers
        // events such as Ctrl+C to both.
        EXPECT_EQ(childSharesConsoleEvents.load(), subsystem == kSubsystemConsole);
    }
}

// ---- failures: one line, exit status 2

TEST_F(RunFailureTest, AWrongHeaderEndsEitherRoleBeforeAnythingIsMade) {
    Bytes wrongHeader = applicationPackage();
    wrongHeader[2] = 'X';
    // The parent role comes first because becomeChildRole is not undone within the loop.
    for (bool childRole : {false, true}) {
        SCOPED_TRACE(childRole ? "child role" : "parent role");
        if (childRole) {
            becomeChildRole();
        }
        EXPECT_EXIT(withStdoutOnStderr([&] { run(wrongHeader); }), testing::ExitedWithCode(2),
                    "^Error, couldn't find attached data header\\.\n$");
        EXPECT_TRUE(driveIsEmpty());
    }
}

TEST_F(RunFailureTest, AChildRoleWithoutAnEntryHasNoDllToLoad) {
    becomeChildRole();
    EXPECT_EXIT(withStdoutOnStderr([&] { run(attachedData(rawBlockFrame(entryStream({})))); }),
                testing::ExitedWithCode(2), "^Error, attached data holds no entry\\.\n$");
}

TEST_F(RunFailureTest, ADllThatDoesNotLoadIsReportedWithTheSystemText) {
    becomeChildRole();
    fake_win32::failLoadLibrary(fake_win32::kErrorPathNotFound);
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2),
                "^Error, load DLL\\. \\(\\[Error 3\\] The system cannot find the path "
                "specified\\.\\)\n$");
}

TEST_F(RunFailureTest, ADllThatLacksAModuleNamesTheOneThisSystemLacks) {
    struct Case {
        const char* what;
        // Names stored in the package's settings, which the launcher goes through after a failed
        // load.
        std::vector<std::u16string> recorded;
        std::vector<std::u16string> missing;
        bool damaged;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"one of the recorded modules is missing",
         {u"KERNEL32.dll", u"api-ms-win-crt-runtime-l1-1-0.dll"},
         {u"api-ms-win-crt-runtime-l1-1-0.dll"},
         false,
         "^Error, load DLL: 'api-ms-win-crt-runtime-l1-1-0\\.dll', which it needs, was not "
         "found\\. \\(\\[Error 126\\] The specified module could not be found\\.\\)\n$"},
        {"all of them load",
         {u"KERNEL32.dll"},
         {},
         false,
         "^Error, load DLL\\. \\(\\[Error 126\\] The specified module could not be found\\.\\)\n$"},
        {"none recorded",
         {},
         {},
         false,
         "^Error, load DLL\\. \\(\\[Error 126\\] The specified module could not be found\\.\\)\n$"},
        {"a record without its end",
         {u"a.dll"},
         {u"a.dll"},
         true,
         "^Error, load DLL\\. \\(\\[Error 126\\] The specified module could not be found\\.\\)\n$"},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.what);
        forgetRun();
        fake_win32::reset(onDrive(u"C:"));
        becomeChildRole();
        // The previous case may have filled the list with other names or with letters, so each one
        // starts from the package's own settings.
        settings() = windowsPackageSettings;
        recordExternalModules(example.recorded);
        if (example.damaged) {
            // Every element becomes a letter, so no null ends the list. The launcher must then
            // name no module, although a.dll is both recorded and missing.
            std::fill(std::begin(settings().externalModules), std::end(settings().externalModules),
                      u'a');
        }
        fake_win32::setMissingModules(example.missing);
        // Error 126 says only that some module was missing, the DLL itself or one it needs; that
        // is what makes the launcher check the recorded names.
        fake_win32::failLoadLibrary(win32::kErrorModuleNotFound);
        EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2), example.line);
    }
}

TEST_F(RunFailureTest, ADllThatIsNoProgramHasItsPathInTheSystemText) {
    becomeChildRole();
    fake_win32::failLoadLibrary(fake_win32::kErrorBadExeFormat);
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2),
                "^Error, load DLL\\. \\(\\[Error 193\\] C:\\\\Temp\\\\onefile_77\\\\app\\.dll is "
                "not a valid Win32 application\\.\\)\n$");
}

TEST_F(RunFailureTest, ADllWithoutRunCodeIsReported) {
    becomeChildRole();
    // No run_code was scripted, so the load succeeds and the lookup of the function fails.
    EXPECT_EXIT(withStdoutOnStderr([&] { run(applicationPackage()); }), testing::ExitedWithCode(2),
                "^Error, DLL entry point not found\\.\n$");
}

TEST_F(RunFailureTest, ACommandLineThatCannotBeSplitStartsNoChild) {
    // The split comes after the run directory is made but before the child is created, so the run
    // ends with no process started.
    fake_win32::failSplitCommandLine(fake_win32::kErrorAccessDenied);
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2),
                "^Error, couldn't split the command line\\. \\(\\[Error 5\\] Access is "
                "denied\\.\\)\n$");
}

TEST_F(RunFailureTest, AHandlerThatCannotBeRegisteredEndsTheParentRole) {
    fake_win32::failConsoleControlHandler();
    EXPECT_EXIT(withStdoutOnStderr([&] { run(applicationPackage()); }), testing::ExitedWithCode(2),
                "^Error, failed to register signal handler\\.\n$");
    // The handler is registered before the run directory is made, so a failure here comes while
    // there is nothing on the drive to remove.
    EXPECT_TRUE(driveIsEmpty());
}

TEST_F(RunFailureTest, ASpecThatDoesNotExpandIsReportedAsWritten) {
    scripted_naming::failSpecExpansion();
    EXPECT_EXIT(run(applicationPackage()), testing::ExitedWithCode(2),
                "^Error, couldn't runtime expand spec "
                "'\\{TEMP\\}\\\\onefile_\\{PID\\}_\\{TIME_US\\}_\\{RANDOM\\}'\\.\n$");
    // Expansion comes before any directory is made, so a failure has nothing to remove.
    EXPECT_TRUE(driveIsEmpty());
}

}  // namespace
