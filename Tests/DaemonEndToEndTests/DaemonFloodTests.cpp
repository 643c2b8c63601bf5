// The daemon program under a flood of connections from a peer that passes its check but means harm: it must
// stay up, keep its memory and descriptors within bounds, and serve the application once the flood is gone.

#include "DaemonEndToEndTests/RunningDaemon.h"

#include "Platform/Process/Subprocess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;
using platform::Subprocess;

constexpr std::size_t kMiB = 1024 * 1024;
// Just short of the largest frame, so that every frame the flood starts stays unfinished.
constexpr std::size_t kUnfinishedFrame = 8 * kMiB - 1;

[[nodiscard]] std::size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

[[nodiscard]] std::size_t openDescriptors(pid_t pid) {
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The application's peer program turned against the daemon, run through `launcher` (setpriv with a user) if
// one is given: `command` is "flood <connections> <bytes>" (connections each sent the first bytes of a frame
// that claims the largest size) or "hold <connections>" (connections that send nothing), held open until the
// peer is stopped.
class HostilePeer {
public:
    HostilePeer(const Installation& installation, RunningDaemon& daemon, std::vector<std::string> command,
                std::vector<std::string> launcher = {})
        : daemon_(daemon) {
        launcher.push_back(installation.appPeer().string());
        launcher.push_back(installation.root().string());
        launcher.insert(launcher.end(), command.begin(), command.end());
        const std::vector<std::string> arguments(launcher.begin() + 1, launcher.end());
        auto started = Subprocess::spawn(launcher.front(), arguments);
        if (!started) throw std::runtime_error(started.error().describe());
        peer_.emplace(std::move(*started));
    }

    // True once every connection has been opened and sent its bytes.
    bool sent() {
        return daemon_.await([&] {
            (void)peer_->pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
            return peer_->output().find("ok ") != std::string::npos || peer_->termination();
        }) && !peer_->termination();
    }

    // Ends the peer, which closes its connections.
    void stop() {
        (void)peer_->signal(SIGKILL);
        (void)peer_->pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + kSafetyBound);
    }

private:
    RunningDaemon& daemon_;
    std::optional<Subprocess> peer_;
};

class DaemonFloodTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        daemon.emplace(installation);
        // The first request builds what every later one uses, so that it counts in the baseline.
        ASSERT_TRUE(daemon->ask(installation.appPeer(), "health").starts_with("ok "));
    }

    Installation installation;
    std::optional<RunningDaemon> daemon;
};

TEST_F(DaemonFloodTest, UnfinishedLargeFramesNeitherBloatTheDaemonNorStayWithIt) {
    const auto before = residentBytes(daemon->pid());
    HostilePeer flood(installation, *daemon, {"flood", "50", std::to_string(kUnfinishedFrame)});
    ASSERT_TRUE(flood.sent()) << daemon->log();
    const auto during = residentBytes(daemon->pid());
    EXPECT_LT(during, before + 64 * kMiB) << "from " << before << " to " << during;
    EXPECT_TRUE(daemon->ask(installation.appPeer(), "health").starts_with("ok ")) << daemon->log();

    flood.stop();
    EXPECT_TRUE(daemon->await([&] { return residentBytes(daemon->pid()) < before + 16 * kMiB; }))
        << "from " << before << " to " << residentBytes(daemon->pid());
    EXPECT_TRUE(daemon->ask(installation.appPeer(), "health").starts_with("ok ")) << daemon->log();
    EXPECT_FALSE(daemon->ended());
}

TEST_F(DaemonFloodTest, RunningOutOfDescriptorsRefusesConnectionsButNeverEndsTheDaemon) {
    // Room for a few connections beyond what the daemon holds at rest.
    const rlimit tight{openDescriptors(daemon->pid()) + 8, openDescriptors(daemon->pid()) + 8};
    ASSERT_EQ(::prlimit(daemon->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
    HostilePeer flood(installation, *daemon, {"flood", "250", "0"});
    ASSERT_TRUE(flood.sent()) << daemon->log();
    EXPECT_FALSE(daemon->ended()) << daemon->log();
    EXPECT_TRUE(daemon->awaitLog("refused a connection")) << daemon->log();

    // Refusals are logged a few at a time, not one line each.
    std::size_t refusals = 0;
    for (auto at = daemon->log().find("refused a connection"); at != std::string::npos;
         at = daemon->log().find("refused a connection", at + 1)) {
        ++refusals;
    }
    EXPECT_LE(refusals, 10u) << daemon->log();

    flood.stop();
    EXPECT_TRUE(daemon->ask(installation.appPeer(), "health").starts_with("ok ")) << daemon->log();
    EXPECT_FALSE(daemon->ended());
}

// Connections that a user holds open and silent take only that user's share of the places, so the application
// run by another user is still served.
TEST_F(DaemonFloodTest, OneUsersIdleConnectionsLeaveAnotherUsersRequestsServed) {
    // Open to others, as an installation is, so that a user can run the application's program.
    fs::permissions(installation.appPeer().parent_path(), fs::perms(0755));
    fs::permissions(installation.root(), fs::perms(0755));
    HostilePeer holder(installation, *daemon, {"hold", "20"},
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(holder.sent()) << daemon->log();
    EXPECT_TRUE(daemon->awaitLog("(uid 65534): that user has 4 open already")) << daemon->log();
    EXPECT_TRUE(daemon->ask(installation.appPeer(), "health").starts_with("ok ")) << daemon->log();
    holder.stop();
    EXPECT_FALSE(daemon->ended());
}

} // namespace
} // namespace mirelund::daemon::testing
