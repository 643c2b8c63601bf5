// MirelundFilter on its live platform where it cannot have the packet queue: in a network namespace of the
// test's own, started without the capabilities the queue needs. Root only; skipped with the reason elsewhere.

#include "DaemonEndToEndTests/NetworkSandbox.h"
#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "DaemonEndToEndTests/RunningFilter.h"
#include "MirelundCore/DaemonHealth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {
namespace {

// Runs a program as root with no capability at all, as a filter a careless unit file starts would.
const std::vector<std::string> kWithoutCapabilities = {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all"};

class QueueLessFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = NetworkSandbox::whyNotAvailable()) GTEST_SKIP() << *why;
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        network.emplace();
        daemon.emplace(installation);
        filterInstallation.emplace(installation);
    }

    void TearDown() override {
        filter.reset();
        daemon.reset();
    }

    [[nodiscard]] std::optional<FilterReport> reportInHealth() {
        const auto health = answered<DaemonHealth>(daemon->ask(installation.appPeer(), "health"));
        if (!health.filter) return std::nullopt;
        return health.filter->report;
    }

    Installation installation;
    std::optional<NetworkSandbox> network;
    std::optional<RunningDaemon> daemon;
    std::optional<FilterInstallation> filterInstallation;
    std::optional<RunningFilter> filter;
};

TEST_F(QueueLessFilterTest, AFilterThatCannotBindTheQueueReportsTheFailureToTheDaemonsHealth) {
    filter.emplace(*filterInstallation, *daemon, kWithoutCapabilities);
    ASSERT_TRUE(filter->awaitLog("no packet is filtered: queue bind: Operation not permitted")) << filter->log();
    std::optional<FilterReport> report;
    ASSERT_TRUE(daemon->await([&] {
        report = reportInHealth();
        return report && report->outcome == FilterReport::Outcome::applyFailed;
    })) << "the daemon's health says the filter applied its rules:\n"
        << filter->log();
    EXPECT_EQ(report->detail, "no packet is filtered: queue bind: Operation not permitted");
    EXPECT_EQ(report->ruleCount, 0);
    EXPECT_EQ(report->sessionID, std::nullopt);
}

} // namespace
} // namespace mirelund::daemon::testing
