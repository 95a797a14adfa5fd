// A TALVEX_ONEFILE_PARENT that does not name a live launcher of the same
// file leaves the launcher in the parent role: it runs the application
// normally and replaces the variable with its own id. Process ids are
// reused, so the value may name anything, the launcher itself included.

#include "windows_e2e_fixture.h"

namespace {

enum class StaleParent { OwnId, DeadId, OtherProgramId };

struct StaleCase {
    const char* label;
    StaleParent kind;
};

class StaleParentTest : public WindowsLauncherTest,
                        public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleParentTest, TakesTheParentRole) {
    WindowsLaunch launch = launchOf(builtLauncher(L"probe.exe"));
    switch (GetParam().kind) {
        case StaleParent::OwnId:
            launch.parentVariableNamesItself = true;
            break;
        case StaleParent::DeadId: {
            // A process that has ended; its id stays unused for a while.
            WindowsLauncherRun ended(launchOf(builtLauncher(L"wrong-header.exe")));
            const DWORD id = ended.processId();
            ended.finish();
            launch.environment.push_back(L"TALVEX_ONEFILE_PARENT=" + std::to_wstring(id));
            break;
        }
        case StaleParent::OtherProgramId:
            // This test program: alive, but another executable.
            launch.environment.push_back(L"TALVEX_ONEFILE_PARENT=" +
                                         std::to_wstring(GetCurrentProcessId()));
            break;
    }

    WindowsLauncherRun run(launch);
    const WindowsOutcome outcome = run.finish();
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    const ProbeReport report = ProbeReport::parse(outcome.output);
    EXPECT_NE(report.processId, run.processId());
    EXPECT_EQ(report.variable(L"TALVEX_ONEFILE_PARENT"), std::to_wstring(run.processId()));
    EXPECT_EQ(report.companion, "companion.dll answers");
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(Values, StaleParentTest,
                         ::testing::Values(StaleCase{"OwnId", StaleParent::OwnId},
                                           StaleCase{"DeadId", StaleParent::DeadId},
                                           StaleCase{"OtherProgramId",
                                                     StaleParent::OtherProgramId}),
                         [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
