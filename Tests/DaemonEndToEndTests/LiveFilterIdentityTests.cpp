// How the live filter knows a blocked app's process however it is started or copied: through the dynamic
// loader, or as a copy whose content is new. Real connections in a network namespace of the test's own, with
// MirelundFilter on its live platform beside the daemon. Root only; skipped with the reason elsewhere.

#include "DaemonEndToEndTests/LineProcess.h"
#include "DaemonEndToEndTests/NetworkSandbox.h"
#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "DaemonEndToEndTests/RunningFilter.h"
#include "DaemonEndToEndTests/StandInApps.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/FileHelpers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kLoader = "/lib64/ld-linux-x86-64.so.2";

class LiveFilterIdentityTest : public RunningDaemonTest {
protected:
    void SetUp() override {
        if (const auto why = NetworkSandbox::whyNotAvailable()) GTEST_SKIP() << *why;
        if (!fs::exists(kLoader)) GTEST_SKIP() << kLoader << " is not this machine's loader";
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        // The daemon and the filter start in the sandbox's near side, so its table and queue are theirs alone.
        network.emplace();
        apps.emplace(installation);
        RunningDaemonTest::SetUp();
        filterInstallation.emplace(installation);
        ::setenv(platform::kSystemRootVariable.data(), installation.root().c_str(), 1);
        filter.emplace(filterInstallation->filter(), std::vector<std::string>{}, filterLog());
        ::unsetenv(platform::kSystemRootVariable.data());
        ASSERT_TRUE(awaitReport([](const FilterReport& report) { return report.ruleCount == 0; })) << logs();
    }

    void TearDown() override {
        filter.reset();
        if (HasFailure() && daemon) std::cerr << logs();
    }

    [[nodiscard]] fs::path filterLog() const { return installation.root() / "filter.log"; }
    [[nodiscard]] std::string logs() { return "--- daemon\n" + daemon->log() + "--- filter\n" + platform::testing::contentsOf(filterLog()); }

    // Waits until the filter's latest report, as the daemon's health answer carries it, satisfies `holds`.
    template <class Holds>
    [[nodiscard]] bool awaitReport(Holds holds) {
        const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
        for (;;) {
            const auto health = decodeJsonText<DaemonHealth>(asApp("health").substr(3));
            if (health && health->filter && holds(health->filter->report)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::yield();
        }
    }

    // A program of the user's that runs `app` through the dynamic loader, with its own arguments.
    [[nodiscard]] fs::path throughTheLoader(const fs::path& app, const std::string& name) const {
        const auto launcher = installation.root() / "home/user" / name;
        platform::testing::writeFile(launcher, "#!/bin/sh\nexec " + kLoader.string() + " " + app.string() + " \"$@\"\n",
                                     0755);
        return launcher;
    }

    // A copy of `app` with one byte appended: content no app has, and the app's build-id.
    [[nodiscard]] fs::path appendedCopy(const fs::path& app, const std::string& name) const {
        const auto copy = installation.root() / "home/user/Downloads" / name;
        fs::copy_file(app, copy);
        std::ofstream(copy, std::ios::binary | std::ios::app) << '\0';
        fs::permissions(copy, fs::perms(0755));
        return copy;
    }

    std::optional<NetworkSandbox> network;
    std::optional<StandInApps> apps;
    std::optional<FilterInstallation> filterInstallation;
    std::optional<LineProcess> filter;
};

[[nodiscard]] bool refusedAtOnce(const std::string& line) {
    return line == "failed refused" || line == "failed reset" || line == "failed unreachable";
}

TEST_F(LiveFilterIdentityTest, ABlockedAppIsRefusedThroughTheLoaderAndAsACopyWithAByteAppended) {
    const auto started = answered<SessionState>(asApp(
        "start", encodeJsonText(StartSessionRequest{
                     .domains = {"blocked.example"}, .duration = 600, .apps = {StandInApps::alphaRule()}})));
    ASSERT_TRUE(awaitReport([&](const FilterReport& report) {
        return report.sessionID == started.id && report.ruleCount == 2;
    })) << logs();

    const auto appended = appendedCopy(apps->alpha(), "alpha-plus-one");
    struct Case { const char* name; fs::path app; bool passes; };
    const Case cases[] = {
        {"the blocked app", apps->alpha(), false},
        {"the blocked app through the loader", throughTheLoader(apps->alpha(), "alpha-by-loader"), false},
        {"a copy with a byte appended", appended, false},
        {"that copy through the loader", throughTheLoader(appended, "copy-by-loader"), false},
        {"an open app through the loader", throughTheLoader(apps->bravo(), "bravo-by-loader"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = StandInApps::attempt(c.app, "tcp", NetworkSandbox::farAddress, NetworkSandbox::echoPort);
        if (c.passes) EXPECT_EQ(line, "ok tcp");
        else EXPECT_TRUE(refusedAtOnce(line)) << line;
    }
}

} // namespace
} // namespace mirelund::daemon::testing
