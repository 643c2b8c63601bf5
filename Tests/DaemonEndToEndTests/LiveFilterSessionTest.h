#pragma once

// The daemon and MirelundFilter on its live platform in the near side of a network sandbox of the test's own,
// with the stand-in apps installed, and a session whose rules the filter has reported in force. Root only;
// skipped with the reason elsewhere.

#include "DaemonEndToEndTests/LineProcess.h"
#include "DaemonEndToEndTests/NetworkSandbox.h"
#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "DaemonEndToEndTests/RunningFilter.h"
#include "DaemonEndToEndTests/StandInApps.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/FileHelpers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {

class LiveFilterSessionTest : public RunningDaemonTest {
protected:
    // Starts the sandbox first, so that the daemon and the filter started after it live in its near side.
    void SetUp() override {
        if (const auto why = NetworkSandbox::whyNotAvailable()) GTEST_SKIP() << *why;
        network.emplace();
        RunningDaemonTest::SetUp();
        if (IsSkipped()) return;
        apps.emplace(installation);
        filterInstallation.emplace(installation);
        ::setenv(platform::kSystemRootVariable.data(), installation.root().c_str(), 1);
        filter.emplace(filterInstallation->filter(), std::vector<std::string>{}, filterLog());
        ::unsetenv(platform::kSystemRootVariable.data());
    }

    void TearDown() override {
        filter.reset();
        if (HasFailure() && daemon) std::cerr << logs();
    }

    // Waits until the filter's latest report, as the daemon's health answer carries it, satisfies `holds`.
    template <class Holds>
    [[nodiscard]] bool awaitReport(Holds holds) {
        return daemon->await([&] {
            const auto health = decodeJsonText<DaemonHealth>(asApp("health").substr(3));
            return health && health->filter && holds(health->filter->report);
        });
    }

    // Starts the session and waits until the filter reports its `ruleCount` rules in force for it.
    void startSession(const StartSessionRequest& request, std::int64_t ruleCount) {
        const auto started = answered<SessionState>(asApp("start", encodeJsonText(request)));
        ASSERT_TRUE(awaitReport([&](const FilterReport& report) {
            return report.sessionID == started.id && report.ruleCount == ruleCount;
        })) << logs();
    }

    [[nodiscard]] std::string logs() {
        return "--- daemon\n" + daemon->log() + "--- filter\n" + platform::testing::contentsOf(filterLog());
    }
    [[nodiscard]] std::filesystem::path filterLog() const { return installation.root() / "filter.log"; }

    std::optional<NetworkSandbox> network;
    std::optional<StandInApps> apps;
    std::optional<FilterInstallation> filterInstallation;
    std::optional<LineProcess> filter;
};

} // namespace mirelund::daemon::testing
