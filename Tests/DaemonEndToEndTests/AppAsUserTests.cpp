// The application as it runs on a desktop: as the logged-in user, never as root, against the daemon that root
// runs. It cannot read the daemon's process, and must still trust it and be served.

#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/SessionState.h"

#include <gtest/gtest.h>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAsUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

class AppAsUserTest : public RunningDaemonTest {
protected:
    void SetUp() override {
        RunningDaemonTest::SetUp();
        if (IsSkipped()) return;
        // Open to others as an installation is, so that a user can run the program and reach the sockets.
        fs::permissions(installation.appPeer().parent_path(), fs::perms(0755));
        fs::permissions(installation.root(), fs::perms(0755));
    }

    [[nodiscard]] std::string asUser(std::string_view command, std::string_view argument = {}) {
        return daemon->askThrough(kAsUser, installation.appPeer(), command, argument);
    }
};

TEST_F(AppAsUserTest, ReadsTheSessionAndHealthOfTheDaemonRootRuns) {
    EXPECT_EQ(asUser("session"), "ok none");
    const auto idle = answered<DaemonHealth>(asUser("health"));
    EXPECT_FALSE(idle.hasActiveSession);

    const auto started = answered<SessionState>(
        asApp("start", encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600})));
    EXPECT_EQ(answered<SessionState>(asUser("session")).id, started.id);
    EXPECT_TRUE(answered<DaemonHealth>(asUser("health")).hasActiveSession);
}

} // namespace
} // namespace mirelund::daemon::testing
