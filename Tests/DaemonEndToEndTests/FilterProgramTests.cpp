// MirelundFilter and MirelundDaemon as programs under one sandbox root: the filter fetches the daemon's rules,
// puts them in force on its test platform, drops the flows of a blocked app, and reports back.

#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "DaemonEndToEndTests/RunningFilter.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Paths/SystemPaths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>

namespace mirelund::daemon::testing {
namespace {

constexpr std::string_view kIdleSettings = "settings in force: default=allow rules=allow 192.0.2.1:9/32";
constexpr std::string_view kBlockingSettings = "settings in force: default=filterData rules=drop host example.com:0";

class FilterProgramTest : public RunningDaemonTest {
protected:
    void SetUp() override {
        RunningDaemonTest::SetUp();
        if (IsSkipped()) return;
        filterInstallation.emplace(installation);
        filter.emplace(*filterInstallation, *daemon);
    }

    [[nodiscard]] std::optional<FilterReport> reportInHealth() {
        const auto health = answered<DaemonHealth>(asApp("health"));
        if (!health.filter) return std::nullopt;
        return health.filter->report;
    }

    std::optional<FilterInstallation> filterInstallation;
    std::optional<RunningFilter> filter;
};

TEST_F(FilterProgramTest, EnforcesASessionsSitesAndAppsAndReportsToTheDaemonAcrossARestart) {
    ASSERT_TRUE(filter->awaitLog(kIdleSettings)) << filter->log();
    ASSERT_TRUE(filter->awaitLog("daemon answered: idle, schema 1, 0 domains")) << filter->log();
    ASSERT_TRUE(daemon->await([&] { return reportInHealth().has_value(); }));
    EXPECT_EQ(reportInHealth(),
              FilterReport::capable(FilterReport::Outcome::applied, std::nullopt, 0, "1.0.0/1", std::nullopt, 0));

    // A start that blocks apps is taken, since the filter answers the daemon's ring with a fresh report.
    const AppRule chat{.bundleID = "org.example.chat", .teamID = "Q1W2E3R4T5", .name = "Chat"};
    const auto started = answered<SessionState>(asApp(
        "start", encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600, .apps = {chat}})));
    // The ring of the start brings the new rules: no check or retry is needed for them.
    ASSERT_TRUE(filter->awaitLog(kBlockingSettings)) << filter->log();
    EXPECT_EQ(occurrences(filter->log(), "the doorbell rang unheard"), 0);
    EXPECT_EQ(occurrences(filter->log(), "daemon did not answer"), 0);
    ASSERT_TRUE(daemon->await([&] { return reportInHealth().value_or(FilterReport{}).ruleCount == 2; }));
    EXPECT_EQ(reportInHealth(),
              FilterReport::capable(FilterReport::Outcome::applied, started.id, 2, "1.0.0/1", std::nullopt, 0));

    // A flow of the blocked app is dropped; a flow of an unknown process to another site is not.
    auto app = platform::Subprocess::spawn(filterInstallation->idleApp(), std::span<const std::string>{});
    ASSERT_TRUE(app) << app.error().describe();
    filter->send(fmt::format("flow 1 - {}", app->pid()));
    filter->send(fmt::format("flow 2 example.org {}", ::getpid()));
    EXPECT_TRUE(filter->awaitLog("flow 1: new drop")) << filter->log();
    EXPECT_TRUE(filter->awaitLog("flow 2: new allow")) << filter->log();
    EXPECT_TRUE(filter->awaitLog("app rule: dropped a flow"));

    // Killed and started again, the filter fetches the rules in force at once.
    filter->kill();
    filter.emplace(*filterInstallation, *daemon);
    EXPECT_TRUE(filter->awaitLog(kBlockingSettings)) << filter->log();
    EXPECT_TRUE(filter->awaitLog("daemon answered: blocking, schema 1, 1 domains, changed=true, kept=-"));
}

// A second filter could not have the packet queue, and the first one's stop would take the queue's rules away
// from both: it leaves at once, saying why, and the first goes on filtering.
TEST_F(FilterProgramTest, ASecondFilterOnItsRootLeavesAtOnceAndTheFirstKeepsFiltering) {
    ASSERT_TRUE(filter->awaitLog(kIdleSettings)) << filter->log();
    RunningFilter second(*filterInstallation, *daemon);
    const auto ended = second.awaitEnd();
    ASSERT_TRUE(ended) << "still running at the bound:\n" << second.log();
    EXPECT_EQ(*ended, (platform::Termination{platform::TerminationReason::exit, 75})) << second.log();
    EXPECT_TRUE(second.log().contains("MirelundFilter: not starting: another filter holds ")) << second.log();
    EXPECT_FALSE(second.log().contains("settings in force")) << second.log();

    const AppRule chat{.bundleID = "org.example.chat", .teamID = "Q1W2E3R4T5", .name = "Chat"};
    (void)answered<SessionState>(asApp(
        "start", encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600, .apps = {chat}})));
    ASSERT_TRUE(filter->awaitLog(kBlockingSettings)) << filter->log();
    auto app = platform::Subprocess::spawn(filterInstallation->idleApp(), std::span<const std::string>{});
    ASSERT_TRUE(app) << app.error().describe();
    filter->send(fmt::format("flow 1 - {}", app->pid()));
    EXPECT_TRUE(filter->awaitLog("flow 1: new drop")) << filter->log();
}

// Arguments it does not know are refused with the other service programs' (ServiceCommandLineTests); without
// arguments it would filter this machine's packets, which no test here may do.
TEST(FilterProgram, RefusesItsTestPlatformUnlessUnderASandboxRoot) {
    ::unsetenv(platform::kSystemRootVariable.data());
    const std::string arguments[] = {"--test-platform", "/nonexistent"};
    auto run = platform::Subprocess::spawn(kFilterProgram, arguments);
    ASSERT_TRUE(run);
    ASSERT_TRUE(
        run->pumpUntil(platform::PumpGoal::exitedAndOutputEnded, std::chrono::steady_clock::now() + kSafetyBound)
            .value_or(false));
    EXPECT_EQ(run->termination()->status, 78) << run->output();
}

} // namespace
} // namespace mirelund::daemon::testing
