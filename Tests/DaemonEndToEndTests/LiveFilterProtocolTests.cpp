// What a blocked app might try to slip past the live filter: another transport protocol, IPv6 extension
// headers, a socket handed from one app's process to another's. The daemon and MirelundFilter on its live
// platform run in the near side of a network sandbox; each attempt is a stand-in app's, its peer either its
// own (on the loopback) or the far side's echo. Root only; skipped with the reason elsewhere.

#include "DaemonEndToEndTests/LiveFilterSessionTest.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

// A session blocking Alpha's app and no site, with the filter's report of it in the daemon's hands.
class BlockedAppFilterTest : public LiveFilterSessionTest {
protected:
    void SetUp() override {
        LiveFilterSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startSession(StartSessionRequest{.duration = 600, .apps = {StandInApps::alphaRule()}}, 1);
    }
};

struct ProtocolAttempt {
    const char* name;
    fs::path app;
    std::string mode;
    std::string host;
    std::uint16_t port;
    bool passes;
};

// Each attempt passes ("ok ...") or is refused at once, never left to time out.
void expectAttempts(const std::vector<ProtocolAttempt>& attempts) {
    for (const auto& a : attempts) {
        SCOPED_TRACE(std::string(a.name) + ": " + a.app.filename().string() + " " + a.mode + " " + a.host);
        const auto line = StandInApps::attempt(a.app, a.mode, a.host, a.port);
        if (a.passes) {
            EXPECT_TRUE(line.starts_with("ok ")) << line;
        } else {
            EXPECT_TRUE(line == "failed refused" || line == "failed reset" || line == "failed unreachable" ||
                        line == "failed Permission denied")
                << line;
        }
    }
}

TEST_F(BlockedAppFilterTest, ABlockedAppsUdpLiteAndIPv6ExtensionHeaderFlowsAreRefusedWhileAnOpenAppsPass) {
    const auto alpha = apps->alpha();
    const auto bravo = apps->bravo();
    expectAttempts({
        {"UDP-Lite of the blocked app", alpha, "udplite", "127.0.0.1", 7101, false},
        {"UDP-Lite over IPv6 of the blocked app", alpha, "udplite", "::1", 7102, false},
        {"UDP-Lite of another app", bravo, "udplite", "127.0.0.1", 7103, true},
        {"destination options of the blocked app", alpha, "dstopts", "::1", 7104, false},
        {"destination options of another app", bravo, "dstopts", "::1", 7105, true},
    });
}

TEST_F(BlockedAppFilterTest, ASocketHandedBetweenAnOpenAndABlockedAppIsRefusedEitherWay) {
    const auto alpha = apps->alpha();
    const auto bravo = apps->bravo();
    const auto echo = NetworkSandbox::echoPort;
    // The far side's echo, by address: no DNS query of the lender's comes first.
    expectAttempts({
        {"an open app's socket, sent on by the blocked app", bravo, "lend", alpha.string(), echo, false},
        {"the blocked app's socket, sent on by an open app", alpha, "lend", bravo.string(), echo, false},
        {"an open app's socket, sent on by another open app", bravo, "lend", bravo.string(), echo, true},
    });
}

} // namespace
} // namespace mirelund::daemon::testing
