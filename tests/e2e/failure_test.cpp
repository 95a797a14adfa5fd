/*
 * Checks how the launcher fails: a damaged attached header, a missing entry, a temporary directory
 * name that is too long, a program file held busy and a file-size limit. Each test builds or picks
 * a launcher, runs it through LauncherProcess to its end, then compares exit status, message and
 * what is left in the temporary directory. The failing runs all expect status 2 and an empty
 * directory. BusyEntryTest shares an open write descriptor between set-up, test and tear-down, and
 * closing it is what lets the launch succeed.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "e2e_fixture.h"

namespace {

using namespace std::string_literals;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

struct HeaderCase {
    const char* name;
    // May hold NUL bytes, so the cases use the s suffix: "ZEY\0"s keeps all four bytes, where a
    // plain literal would stop at the NUL.
    std::string attachedData;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show the case name instead of raw bytes.
void PrintTo(const HeaderCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class MissingHeaderTest : public LauncherTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(MissingHeaderTest, EndsBeforeAnythingIsCreated) {
    fs::path launcher = linkLauncher("bad-header", withTrailer(GetParam().attachedData));
    Outcome outcome = LauncherProcess(runOf(launcher, {})).finish();
    EXPECT_EQ(outcome.exitCode(), 2);
    // This message is expected on standard output with standard error empty; the other failures
    // below are looked for on standard error.
    EXPECT_EQ(outcome.output, "Error, couldn't find attached data header.\n");
    EXPECT_EQ(outcome.errors, "");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// "\x7f" stands apart from "ELF" because a hex escape takes every hex digit that follows, and E is
// one.
INSTANTIATE_TEST_SUITE_P(Blobs, MissingHeaderTest,
                         ::testing::Values(HeaderCase{"CompressedVariant", "ZEY\0"s},
                                           HeaderCase{"NoMagic",
                                                      "\x7f"
                                                      "ELF\0"s},
                                           HeaderCase{"Empty", ""}),
                         [](const auto& instance) { return instance.param.name; });

// Without entries there is no program to start: the child's exec reports it.
TEST_F(LauncherTest, NoEntriesFailsTheExec) {
    fs::path launcher = linkLauncher("no-entries", withTrailer("ZEX\0"s));
    Outcome outcome = LauncherProcess(runOf(launcher, {})).finish();
    EXPECT_EQ(outcome.exitCode(), 2);
    EXPECT_EQ(outcome.errors,
              "Error, couldn't launch child (exec) '': No such file or directory\n");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

struct OversizedCase {
    const char* name;
    size_t temporaryDirectoryLength;
    std::string message;
};

void PrintTo(const OversizedCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class OversizedTemporaryDirectoryTest : public LauncherTest,
                                        public ::testing::WithParamInterface<OversizedCase> {};

// A TMPDIR that fits the 4095 characters but leaves no room for the rest of
// the name, and one that does not fit at all: both stop the run at once.
TEST_P(OversizedTemporaryDirectoryTest, StopsBeforeAnythingIsCreated) {
    std::string directory = temporaryDirectory().string();
    while (directory.size() < GetParam().temporaryDirectoryLength) {
        // Adds two characters while they fit and a single "d" for an odd remainder, so the length
        // lands exactly on the target: from 21 towards 4090 it reaches 4089, then 4090.
        directory += directory.size() + 2 <= GetParam().temporaryDirectoryLength ? "/d" : "d";
    }
    LaunchOptions options = probeRun({"exit", "0"});
    // Assignment drops any settings probeRun made, leaving TMPDIR as the only one.
    options.environment = {"TMPDIR=" + directory};
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 2);
    EXPECT_EQ(outcome.errors, GetParam().message);
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// With 4090 characters, the nine of "/onefile_" already give 4099, beyond 4095; 5000 is too long
// before anything is appended.
INSTANTIATE_TEST_SUITE_P(
    Lengths, OversizedTemporaryDirectoryTest,
    ::testing::Values(OversizedCase{"NameDoesNotFit", 4090,
                                    "Error, couldn't runtime expand spec "
                                    "'{TEMP}/onefile_{PID}_{TIME_US}_{RANDOM}'.\n"},
                      OversizedCase{
                          "ValueDoesNotFit", 5000,
                          "Error, a value of the run directory spec does not fit its buffer.\n"}),
    [](const auto& instance) { return instance.param.name; });

// The entry is a link to a program outside that this test holds open for
// writing, which keeps exec failing with ETXTBSY for as long as the test wants.
class BusyEntryTest : public LauncherTest {
  protected:
    void SetUp() override {
        LauncherTest::SetUp();
        fs::path busyProgram = scratch() / "busy-program";
        fs::copy_file(ONEFILE_E2E_PROBE_PATH, busyProgram);
        fs::permissions(busyProgram, fs::perms::owner_all);
        // Without O_CLOEXEC the launcher would inherit the write descriptor, and letGo() could not
        // end the busy state.
        writer_ = open(busyProgram.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_NE(writer_, -1);
        // Name and link target each end in a NUL. One more NUL closes the list, which is why a
        // list without entries is just "ZEX\0".
        std::string entry = "app\0"s + '\x02' + busyProgram.string() + '\0';
        launcher_ = linkLauncher("busy", withTrailer("ZEX"s + entry + '\0'));
    }

    void TearDown() override {
        letGo();
        LauncherTest::TearDown();
    }

    // Resetting to -1 makes a second call harmless: TearDown calls this again after a test has let
    // go.
    void letGo() {
        if (writer_ != -1) {
            close(writer_);
            writer_ = -1;
        }
    }

    int writer_ = -1;
    fs::path launcher_;
};

TEST_F(BusyEntryTest, StaysBusyThroughAllAttempts) {
    // Taken before the start, so unpacking can only lengthen the span; the 950 ms bound leaves 50
    // ms of slack below ten pauses of 100 ms.
    auto started = std::chrono::steady_clock::now();
    Outcome outcome = LauncherProcess(runOf(launcher_, {"report"})).finish();
    EXPECT_EQ(outcome.exitCode(), 2);
    EXPECT_THAT(outcome.errors, MatchesRegex("Error, couldn't launch child \\(exec\\) '" +
                                             temporaryDirectory().string() +
                                             "/onefile_[^/]*/app': Text file busy\n"));
    // Ten attempts, each followed by a pause of 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

TEST_F(BusyEntryTest, StartsOnceTheWriterLetsGo) {
    // Kept as a named object because the writer must let go while the launcher is still retrying.
    LauncherProcess launcher(runOf(launcher_, {"report"}));
    waitUntilSleeping(waitForChildOf(launcher.pid()));  // an attempt has failed
    letGo();
    Outcome outcome = launcher.finish();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_THAT(ProbeReport::parse(outcome.output).arguments, SizeIs(2));
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A write beyond the file-size limit fails with its own line, SIGXFSZ at its
// default action notwithstanding, and the partial run directory goes.
TEST_F(LauncherTest, WriteBeyondTheFileSizeLimitFailsTheUnpacking) {
    LaunchOptions options = probeRun({"exit", "0"});
    // The limit applies to regular files and not to pipes, so the error line still reaches the
    // test.
    options.fileSizeLimit = 4096;
    Outcome outcome = LauncherProcess(options).finish();
    EXPECT_EQ(outcome.exitCode(), 2);
    EXPECT_EQ(outcome.errors, "Error, couldn't unpack file to target path.: File too large\n");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

}  // namespace
