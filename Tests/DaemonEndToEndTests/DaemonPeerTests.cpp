// MirelundDaemon against its own peers borrowed by a user: run with a library of someone else's preloaded, or
// run by a user where only root runs them. The daemon must turn them away before it reads a frame.

#include "DaemonEndToEndTests/RunningDaemonTest.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/SessionState.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

inline const fs::path kPreloadedLibrary = MIRELUND_PRELOADED_LIBRARY;

[[nodiscard]] std::string startRequest(std::vector<std::string> domains) {
    return encodeJsonText(StartSessionRequest{.domains = std::move(domains), .duration = 600});
}

const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

class DaemonPeerTest : public RunningDaemonTest {
protected:
    platform::testing::TempRoot scratch;
};

// A user who preloads a library into our application can make it send whatever they like; the daemon sees the
// library among its mappings and carries out nothing.
TEST_F(DaemonPeerTest, RefusesTheApplicationRunningALibraryThatIsNotRootsAlone) {
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
        std::string why;
    } cases[] = {
        {"owned by another user", 65534, 0644, "it is owned by uid 65534"},
        {"writable by others", 0, 0666, "it is writable by others (mode 0666)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto library = scratch / fmt::format("library-{}.so", c.owner);
        fs::copy_file(kPreloadedLibrary, library, fs::copy_options::overwrite_existing);
        ASSERT_EQ(::chown(library.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(library.c_str(), c.mode), 0);

        const auto answer = daemon->askThrough({"/usr/bin/env", "LD_PRELOAD=" + library.string()},
                                               installation.appPeer(), "start", startRequest({"example.com"}));
        EXPECT_TRUE(answer.starts_with("failed ")) << answer;
        EXPECT_TRUE(daemon->awaitLog(fmt::format("runs code from {} at ", library.string()))) << daemon->log();
        EXPECT_TRUE(daemon->log().contains(c.why)) << daemon->log();
    }
    EXPECT_EQ(asApp("session"), "ok none") << "the application as installed is served, and no start was carried out";
    EXPECT_FALSE(installation.hosts().contains("MIRELUND")) << installation.hosts();
}

// The filter runs as root. A user running its program could report that apps are blocked when they are not,
// so its interface turns away every other user, while the application, which users run, is still let in.
TEST_F(DaemonPeerTest, RefusesTheFilterRunByAUser) {
    // Open to others, as an installation is, so that a user can run the filter's program and reach the daemon.
    fs::permissions(installation.filterPeer().parent_path(), fs::perms(0755));
    fs::permissions(installation.root(), fs::perms(0755));
    const auto started = answered<SessionState>(asApp("start", startRequest({"example.com"})));
    const auto report = FilterReport::capable(FilterReport::Outcome::applied, started.id, 1, "2.1", std::nullopt, 0);

    const auto forged = daemon->askThrough(kAsNobody, installation.filterPeer(), "report", encodeJsonText(report));
    EXPECT_TRUE(forged.starts_with("failed ")) << forged;
    EXPECT_TRUE(daemon->awaitLog("(uid 65534): runs as uid 65534, not as root")) << daemon->log();
    EXPECT_FALSE(answered<DaemonHealth>(asApp("health")).filter) << "the user's report was taken";

    EXPECT_TRUE(daemon->ask(installation.filterPeer(), "report", encodeJsonText(report)).starts_with("ok "));
    const auto health = answered<DaemonHealth>(asApp("health"));
    ASSERT_TRUE(health.filter) << "the filter that root runs is heard";
    EXPECT_EQ(health.filter->report, report);
}

} // namespace
} // namespace mirelund::daemon::testing
