// Real connections in a network namespace of the test's own, opened by stand-in apps of the machine to servers
// on the far side of a veth pair, first without a filter and then with MirelundFilter on its live platform
// beside the daemon. The daemon runs on a virtual clock, so that a session reaches its breaks and its end at
// once. Root only; skipped with the reason elsewhere.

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
#include <optional>
#include <sstream>
#include <thread>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

inline const fs::path kVirtualClockDaemon = MIRELUND_VIRTUAL_CLOCK_DAEMON;

constexpr const char* kBlockedSite = "blocked.example";
constexpr const char* kOpenSite = "open.example";
// Names the app gives only in its first data, for a server it reaches by an address no DNS answer names.
const std::string kBlockedByAddress = std::string(kBlockedSite) + "@" + NetworkSandbox::thirdFarAddress;
const std::string kOpenByAddress = std::string(kOpenSite) + "@" + NetworkSandbox::thirdFarAddress;
// The blocked site's name at the address the DNS answers give the open site, as on a shared host.
const std::string kBlockedAtOpenAddress = std::string(kBlockedSite) + "@" + NetworkSandbox::farAddress;

struct Attempt {
    const char* name;
    fs::path app;
    const char* mode;
    std::string host;
    std::uint16_t port;
    // "ok <mode>", or else refused at once: a blocked flow is answered, never left to time out.
    bool passes;
};

[[nodiscard]] bool refused(const std::string& line) {
    return line == "failed refused" || line == "failed reset" || line == "failed unreachable";
}

void expectOutcomes(const std::vector<Attempt>& attempts) {
    for (const auto& a : attempts) {
        SCOPED_TRACE(std::string(a.name) + ": " + a.app.filename().string() + " " + a.mode + " " + a.host);
        const auto line = StandInApps::attempt(a.app, a.mode, a.host, a.port);
        if (a.passes) EXPECT_EQ(line, std::string("ok ") + a.mode);
        else EXPECT_TRUE(refused(line)) << line;
    }
}

class NetworkSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = NetworkSandbox::whyNotAvailable()) GTEST_SKIP() << *why;
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        network.emplace();
        network->answer(kBlockedSite, NetworkSandbox::otherFarAddress);
        network->answer(kOpenSite, NetworkSandbox::farAddress);
        apps.emplace(installation);
    }

    Installation installation;
    std::optional<NetworkSandbox> network;
    std::optional<StandInApps> apps;
};

// What the filter's tests take for granted: without a filter every app reaches every server, by name and by
// address, so a failure under the filter is the filter's doing.
TEST_F(NetworkSandboxTest, WithoutAFilterEveryAppReachesEveryServer) {
    std::vector<Attempt> attempts;
    for (const auto& app : {apps->alpha(), apps->bravo(), apps->renamedAlpha()}) {
        attempts.insert(attempts.end(),
                        {
                            {"echo by address", app, "tcp", NetworkSandbox::farAddress, NetworkSandbox::echoPort, true},
                            {"echo by name", app, "tcp", kBlockedSite, NetworkSandbox::echoPort, true},
                            {"TLS by name", app, "tls", kBlockedSite, NetworkSandbox::tlsPort, true},
                            {"HTTP by name", app, "http", kOpenSite, NetworkSandbox::httpPort, true},
                            {"TLS naming a site", app, "tls", kBlockedByAddress, NetworkSandbox::tlsPort, true},
                            {"HTTP naming a site", app, "http", kBlockedByAddress, NetworkSandbox::httpPort, true},
                        });
    }
    expectOutcomes(attempts);
    EXPECT_EQ(network->accepted(), 18u);
    EXPECT_EQ(network->queriesAnswered(), 9u);

    EXPECT_EQ(StandInApps::attempt(apps->alpha(), "tcp", "unknown.example", NetworkSandbox::echoPort),
              "failed no address for unknown.example");
    EXPECT_EQ(StandInApps::attempt(apps->alpha(), "tcp", NetworkSandbox::farAddress, 9), "failed refused");
    HeldConnection held(apps->alpha(), kOpenSite, NetworkSandbox::echoPort);
    ASSERT_EQ(held.opened(), "ok connected");
    EXPECT_EQ(held.exchange(), "ok echoed");
    EXPECT_EQ(held.exchange(), "ok echoed");
}

// The daemon on its virtual clock and the filter on its live platform, both in the sandbox's near side, so
// the filter's table and queue are the namespace's alone.
class LiveFilterTest : public NetworkSandboxTest {
protected:
    void SetUp() override {
        NetworkSandboxTest::SetUp();
        if (IsSkipped()) return;
        // The daemon's place in the installation holds the virtual-clock build; it carries the daemon's identity.
        fs::copy_file(kVirtualClockDaemon, installation.daemon(), fs::copy_options::overwrite_existing);
        filterInstallation.emplace(installation);
        ::setenv(platform::kSystemRootVariable.data(), installation.root().c_str(), 1);
        daemon.emplace(installation.daemon(), std::vector<std::string>{}, daemonLog());
        ASSERT_TRUE(awaitLine(daemonLog(), "listening on A1B2C3D4E5.com.example.mirelund.rules")) << logs();
        filter.emplace(filterInstallation->filter(), std::vector<std::string>{}, filterLog());
        ::unsetenv(platform::kSystemRootVariable.data());
        ASSERT_TRUE(awaitReport([](const FilterReport& report) { return report.ruleCount == 0; })) << logs();
    }

    void TearDown() override {
        // Their table and queue go with the namespace.
        filter.reset();
        daemon.reset();
        if (HasFailure()) std::cerr << logs();
    }

    [[nodiscard]] fs::path daemonLog() const { return installation.root() / "daemon.log"; }
    [[nodiscard]] fs::path filterLog() const { return installation.root() / "filter.log"; }
    [[nodiscard]] std::string logs() const {
        return "--- daemon\n" + platform::testing::contentsOf(daemonLog()) + "--- filter\n" +
               platform::testing::contentsOf(filterLog());
    }

    // Waits for a real event, another process's doing, that `holds` looks at; the bound only stops a hang.
    template <class Holds>
    [[nodiscard]] static bool awaitHolds(Holds holds) {
        const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
        while (!holds()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    [[nodiscard]] static bool awaitLine(const fs::path& log, std::string_view line) {
        return awaitHolds([&] { return platform::testing::contentsOf(log).contains(line); });
    }

    // The application peer's answer line to one request.
    [[nodiscard]] std::string asApp(const std::string& command, const std::string& argument = {}) {
        std::vector<std::string> arguments = {installation.root().string(), command};
        if (!argument.empty()) arguments.push_back(argument);
        auto peer = platform::Subprocess::spawn(installation.appPeer(), arguments);
        if (!peer) return "failed " + peer.error().describe();
        (void)peer->pumpUntil(platform::PumpGoal::exitedAndOutputEnded,
                              std::chrono::steady_clock::now() + kSafetyBound);
        std::string answer = "no answer";
        std::istringstream lines(peer->output());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("ok") || line.starts_with("refused ") || line.starts_with("failed ")) answer = line;
        }
        return answer;
    }

    // Waits until the filter's latest report, as the daemon's health answer carries it, satisfies `holds`.
    template <class Holds>
    [[nodiscard]] bool awaitReport(Holds holds) {
        return awaitHolds([&] {
            const auto health = decodeJsonText<DaemonHealth>(asApp("health").substr(3));
            return health && health->filter && holds(health->filter->report);
        });
    }

    void advance(int seconds) {
        ASSERT_TRUE(daemon->writeLine("advance " + std::to_string(seconds)));
        ASSERT_TRUE(daemon->readLine().starts_with("at ")) << logs();
    }

    std::optional<FilterInstallation> filterInstallation;
    std::optional<LineProcess> daemon;
    std::optional<LineProcess> filter;
};

TEST_F(LiveFilterTest, ASessionRefusesItsAppEvenRenamedAndItsSiteByNameAndLiftsBothWhenItEnds) {
    const auto started = answered<SessionState>(
        asApp("start", encodeJsonText(StartSessionRequest{
                           .domains = {kBlockedSite}, .duration = 600, .apps = {StandInApps::alphaRule()}})));
    ASSERT_TRUE(awaitReport([&](const FilterReport& report) {
        return report.sessionID == started.id && report.ruleCount == 2;
    })) << logs();

    const auto alpha = apps->alpha();
    const auto bravo = apps->bravo();
    expectOutcomes({
        {"the blocked app", alpha, "tcp", kOpenSite, NetworkSandbox::echoPort, false},
        {"the blocked app, by address", alpha, "tcp", NetworkSandbox::farAddress, NetworkSandbox::echoPort, false},
        {"the blocked app under another name", apps->renamedAlpha(), "tcp", kOpenSite, NetworkSandbox::echoPort, false},
        {"another app", bravo, "tcp", kOpenSite, NetworkSandbox::echoPort, true},
        {"the site, by its DNS answer", bravo, "tcp", kBlockedSite, NetworkSandbox::echoPort, false},
        {"the site, by its server name", bravo, "tls", kBlockedByAddress, NetworkSandbox::tlsPort, false},
        {"the site, by its Host", bravo, "http", kBlockedByAddress, NetworkSandbox::httpPort, false},
        {"another site at its address, by server name", bravo, "tls", kOpenByAddress, NetworkSandbox::tlsPort, true},
        {"another site at its address, by Host", bravo, "http", kOpenByAddress, NetworkSandbox::httpPort, true},
        {"the site at an open site's address, by server name", bravo, "tls", kBlockedAtOpenAddress,
         NetworkSandbox::tlsPort, false},
        {"the site at an open site's address, by Host", bravo, "http", kBlockedAtOpenAddress, NetworkSandbox::httpPort,
         false},
        {"the open site at its own address, by server name", bravo, "tls", kOpenSite, NetworkSandbox::tlsPort, true},
    });

    advance(601);
    ASSERT_TRUE(awaitReport([](const FilterReport& report) { return report.ruleCount == 0; })) << logs();
    expectOutcomes({
        {"the app, after the session", alpha, "tcp", kOpenSite, NetworkSandbox::echoPort, true},
        {"the site, after the session", bravo, "tls", kBlockedByAddress, NetworkSandbox::tlsPort, true},
    });
}

TEST_F(LiveFilterTest, AFlowTheBlockedAppOpensDuringABreakIsCutWhenTheBreakEnds) {
    // Breaks from 60 s to 120 s and from 180 s to 240 s of the session.
    (void)answered<SessionState>(
        asApp("start", encodeJsonText(StartSessionRequest{.domains = {kBlockedSite},
                                                          .duration = 300,
                                                          .breaks = BreakPattern{60, 60},
                                                          .apps = {StandInApps::alphaRule()}})));
    ASSERT_TRUE(awaitReport([&](const FilterReport& report) { return report.ruleCount == 2; })) << logs();
    EXPECT_TRUE(refused(StandInApps::attempt(apps->alpha(), "tcp", kOpenSite, NetworkSandbox::echoPort)));

    advance(61);
    ASSERT_TRUE(awaitReport([](const FilterReport& report) { return report.ruleCount == 0; })) << logs();
    HeldConnection during(apps->alpha(), kOpenSite, NetworkSandbox::echoPort);
    ASSERT_EQ(during.opened(), "ok connected");
    EXPECT_EQ(during.exchange(), "ok echoed");

    advance(60);
    ASSERT_TRUE(awaitReport([](const FilterReport& report) { return report.ruleCount == 2; })) << logs();
    EXPECT_EQ(during.exchange(), "failed reset") << "the flow opened during the break goes on";
    EXPECT_TRUE(refused(StandInApps::attempt(apps->alpha(), "tcp", kOpenSite, NetworkSandbox::echoPort)));
    EXPECT_TRUE(awaitLine(filterLog(), "break cut: dropped a flow"));
}

} // namespace
} // namespace mirelund::daemon::testing
