// The live filter reading a site's name from first data that a client sends in pieces, as a plain socket with
// Nagle's algorithm does, or names in an absolute request target: the daemon and MirelundFilter in a network
// namespace of the test's own, the stand-in app reaching a server by an address no DNS answer names, so that
// only its first data can tell the site. Root only; skipped with the reason elsewhere.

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

#include <optional>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSplitBlocked = std::string("blocked.example@") + NetworkSandbox::thirdFarAddress;
const std::string kSplitOpen = std::string("open.example@") + NetworkSandbox::thirdFarAddress;

class FirstDataFilterTest : public RunningDaemonTest {
protected:
    void SetUp() override {
        if (const auto why = NetworkSandbox::whyNotAvailable()) GTEST_SKIP() << *why;
        // Made first, so that the daemon and the filter start inside it.
        network.emplace();
        RunningDaemonTest::SetUp();
        if (IsSkipped()) return;
        apps.emplace(installation);
        filterInstallation.emplace(installation);
        ::setenv(platform::kSystemRootVariable.data(), installation.root().c_str(), 1);
        filter.emplace(filterInstallation->filter(), std::vector<std::string>{}, filterLog());
        ::unsetenv(platform::kSystemRootVariable.data());
        const auto started = answered<SessionState>(
            asApp("start", encodeJsonText(StartSessionRequest{.domains = {"blocked.example"}, .duration = 600})));
        ASSERT_TRUE(daemon->await([&] {
            const auto health = decodeJsonText<DaemonHealth>(asApp("health").substr(3));
            return health && health->filter && health->filter->report.sessionID == started.id &&
                   health->filter->report.ruleCount == 1;
        })) << platform::testing::contentsOf(filterLog());
    }

    void TearDown() override {
        filter.reset();
        if (HasFailure()) std::cerr << "--- filter\n" << platform::testing::contentsOf(filterLog());
    }

    [[nodiscard]] fs::path filterLog() const { return installation.root() / "filter.log"; }

    // Refused: answered at once with a reset, never left to time out, and never let through.
    void expectRefused(const char* mode, const std::string& host, std::uint16_t port) {
        const auto line = StandInApps::attempt(apps->bravo(), mode, host, port);
        EXPECT_TRUE(line == "failed reset" || line == "failed refused") << mode << " " << host << ": " << line;
    }
    void expectPasses(const char* mode, const std::string& host, std::uint16_t port) {
        EXPECT_EQ(StandInApps::attempt(apps->bravo(), mode, host, port), std::string("ok ") + mode) << host;
    }

    std::optional<NetworkSandbox> network;
    std::optional<StandInApps> apps;
    std::optional<FilterInstallation> filterInstallation;
    std::optional<LineProcess> filter;
};

TEST_F(FirstDataFilterTest, AClientHelloOrHttpHeadSentInPiecesStillNamesTheBlockedSite) {
    expectRefused("tls-split", kSplitBlocked, NetworkSandbox::tlsPort);
    expectRefused("tls-byte", kSplitBlocked, NetworkSandbox::tlsPort);
    expectRefused("http-split", kSplitBlocked, NetworkSandbox::httpPort);
    // The open site's pieces come together and pass.
    expectPasses("tls-split", kSplitOpen, NetworkSandbox::tlsPort);
    expectPasses("tls-byte", kSplitOpen, NetworkSandbox::tlsPort);
    expectPasses("http-split", kSplitOpen, NetworkSandbox::httpPort);
}

TEST_F(FirstDataFilterTest, AnAbsoluteRequestTargetNamesTheSiteWhateverItsHost) {
    const std::string address = std::string("@") + NetworkSandbox::thirdFarAddress;
    expectRefused("http-absolute", "blocked.example,open.example" + address, NetworkSandbox::httpPort);
    expectPasses("http-absolute", "open.example,blocked.example" + address, NetworkSandbox::httpPort);
}

} // namespace
} // namespace mirelund::daemon::testing
