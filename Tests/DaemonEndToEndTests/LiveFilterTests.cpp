// Real connections in a network namespace of the test's own, opened by stand-in apps of the machine to servers
// on the far side of a veth pair. Root only; skipped with the reason elsewhere.

#include "DaemonEndToEndTests/NetworkSandbox.h"
#include "DaemonEndToEndTests/StandInApps.h"

#include <gtest/gtest.h>

#include <optional>

namespace mirelund::daemon::testing {
namespace {

constexpr const char* kBlockedSite = "blocked.example";
constexpr const char* kOpenSite = "open.example";

struct Attempt {
    const char* name;
    const char* mode;
    const char* host;
    std::uint16_t port;
};

class NetworkSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = NetworkSandbox::whyNotAvailable()) GTEST_SKIP() << *why;
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        network.emplace();
        // Two names of one server: only the name the app asks for tells them apart.
        network->answer(kBlockedSite, NetworkSandbox::farAddress);
        network->answer(kOpenSite, NetworkSandbox::farAddress);
        apps.emplace(installation);
    }

    Installation installation;
    std::optional<NetworkSandbox> network;
    std::optional<StandInApps> apps;
};

// What the filter's tests take for granted: without a filter every app reaches every server by name, so a
// failure under the filter is the filter's doing.
TEST_F(NetworkSandboxTest, WithoutAFilterEveryAppReachesEveryServerByName) {
    const Attempt attempts[] = {
        {"echo by address", "tcp", NetworkSandbox::farAddress, NetworkSandbox::echoPort},
        {"echo by name", "tcp", kBlockedSite, NetworkSandbox::echoPort},
        {"TLS", "tls", kBlockedSite, NetworkSandbox::tlsPort},
        {"HTTP", "http", kOpenSite, NetworkSandbox::httpPort},
    };
    for (const auto& app : {apps->alpha(), apps->bravo(), apps->renamedAlpha()}) {
        for (const auto& a : attempts) {
            SCOPED_TRACE(app.filename().string() + ": " + a.name);
            EXPECT_EQ(StandInApps::attempt(app, a.mode, a.host, a.port), std::string("ok ") + a.mode);
        }
    }
    EXPECT_EQ(network->accepted(), 12u);
    EXPECT_EQ(network->queriesAnswered(), 9u);

    EXPECT_EQ(StandInApps::attempt(apps->alpha(), "tcp", "unknown.example", NetworkSandbox::echoPort),
              "failed no address for unknown.example");
    EXPECT_EQ(StandInApps::attempt(apps->alpha(), "tcp", NetworkSandbox::farAddress, 9), "failed refused");
    HeldConnection held(apps->alpha(), kOpenSite, NetworkSandbox::echoPort);
    ASSERT_EQ(held.opened(), "ok connected");
    EXPECT_EQ(held.exchange(), "ok echoed");
    EXPECT_EQ(held.exchange(), "ok echoed");
}

} // namespace
} // namespace mirelund::daemon::testing
