// The live filter reading a site's name from first data that a client sends in pieces, as a plain socket with
// Nagle's algorithm does, or names in an absolute request target: the daemon and MirelundFilter in a network
// namespace of the test's own, the stand-in app reaching a server by an address no DNS answer names, so that
// only its first data can tell the site. Root only; skipped with the reason elsewhere.

#include "DaemonEndToEndTests/LiveFilterSessionTest.h"

#include <gtest/gtest.h>

namespace mirelund::daemon::testing {
namespace {

const std::string kSplitBlocked = std::string("blocked.example@") + NetworkSandbox::thirdFarAddress;
const std::string kSplitOpen = std::string("open.example@") + NetworkSandbox::thirdFarAddress;

class FirstDataFilterTest : public LiveFilterSessionTest {
protected:
    void SetUp() override {
        LiveFilterSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startSession(StartSessionRequest{.domains = {"blocked.example"}, .duration = 600}, 1);
    }

    // Refused: answered at once with a reset, never left to time out, and never let through.
    void expectRefused(const char* mode, const std::string& host, std::uint16_t port) {
        const auto line = StandInApps::attempt(apps->bravo(), mode, host, port);
        EXPECT_TRUE(line == "failed reset" || line == "failed refused") << mode << " " << host << ": " << line;
    }
    void expectPasses(const char* mode, const std::string& host, std::uint16_t port) {
        EXPECT_EQ(StandInApps::attempt(apps->bravo(), mode, host, port), std::string("ok ") + mode) << host;
    }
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
