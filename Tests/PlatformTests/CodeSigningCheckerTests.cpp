#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"
#include "PlatformTests/CodeSigningFixtures.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kDaemonProbe;
using testing::kDaemonRequirement;
using testing::kFilterProbe;
using testing::kFilterRequirement;
using testing::ProbeFolder;

// A bound for a child that connects at once; reaching it is a failure, not a wait.
constexpr auto kSafetyBound = 10s;

// The problem of a failed check, or nothing for a pass.
[[nodiscard]] std::optional<CodeCheckProblem> problemOf(const std::expected<void, CodeCheckError>& checked) {
    if (checked) return std::nullopt;
    return checked.error().problem;
}

void install(const fs::path& probe, const fs::path& at) {
    fs::copy_file(probe, at, fs::copy_options::overwrite_existing);
    fs::permissions(at, fs::perms(0755));
}

// A probe program running from `program`, connected to us.
class RunningPeer {
public:
    RunningPeer(const fs::path& program, const fs::path& socketPath) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_.get(), 1) != 0) {
            throw std::system_error(errno, std::generic_category(), "listen " + socketPath.string());
        }
        const std::string arguments[] = {socketPath.string()};
        auto child = Subprocess::spawn(program, arguments);
        if (!child) throw std::runtime_error(child.error().describe());
        child_.emplace(std::move(*child));
        pollfd waiting{listening_.get(), POLLIN, 0};
        if (::poll(&waiting, 1, std::chrono::milliseconds(kSafetyBound).count()) != 1) {
            throw std::runtime_error("the probe did not connect");
        }
        connection_.reset(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        auto peer = sockets::peerOf(connection_.get());
        if (!peer) throw std::runtime_error(peer.error().describe());
        peer_.emplace(std::move(*peer));
    }

    // As the IPC layer hands them to a peer check.
    [[nodiscard]] const PeerCredentials& credentials() const { return peer_->credentials; }
    [[nodiscard]] Subprocess& child() { return *child_; }

private:
    UniqueFd listening_;
    UniqueFd connection_;
    std::optional<Subprocess> child_;
    std::optional<sockets::Peer> peer_;
};

TEST(LiveCodeChecker, PassesOnlyOurProgramInstalledByRoot) {
    ProbeFolder folder;
    if (const auto why = folder.whyNotInstalledByRoot()) GTEST_SKIP() << *why;
    testing::TempRoot elsewhere;
    struct Case {
        const char* name;
        fs::path probe;
        CodeRequirement requirement;
        std::function<fs::path(const fs::path& program)> arrange; // gives the path to check
        std::optional<CodeCheckProblem> problem;
    };
    const auto asIs = [](const fs::path& program) { return program; };
    const auto chownTo = [](const fs::path& path) {
        if (::chown(path.c_str(), 65534, 65534) != 0) throw std::system_error(errno, std::generic_category(), "chown");
    };
    const Case cases[] = {
        {"our program", kDaemonProbe, kDaemonRequirement, asIs, std::nullopt},
        {"another of our programs", kFilterProbe, kDaemonRequirement, asIs, CodeCheckProblem::otherIdentity},
        {"our identifier of another team", kDaemonProbe, {"com.example.mirelund.daemon", "Z9Y8X7W6V5"}, asIs,
         CodeCheckProblem::otherIdentity},
        {"reached through a link from anywhere", kDaemonProbe, kDaemonRequirement,
         [&](const fs::path& program) {
             const auto link = elsewhere / "link";
             fs::create_symlink(program, link);
             return link;
         },
         std::nullopt},
        {"writable by its group", kDaemonProbe, kDaemonRequirement,
         [](const fs::path& program) {
             fs::permissions(program, fs::perms(0775));
             return program;
         },
         CodeCheckProblem::untrustedOwner},
        {"owned by another user", kDaemonProbe, kDaemonRequirement,
         [&](const fs::path& program) {
             chownTo(program);
             return program;
         },
         CodeCheckProblem::untrustedOwner},
        {"in a folder writable by others", kDaemonProbe, kDaemonRequirement,
         [](const fs::path& program) {
             fs::permissions(program.parent_path(), fs::perms(0777));
             return program;
         },
         CodeCheckProblem::untrustedOwner},
        {"in a folder owned by another user", kDaemonProbe, kDaemonRequirement,
         [&](const fs::path& program) {
             chownTo(program.parent_path());
             return program;
         },
         CodeCheckProblem::untrustedOwner},
        {"nothing there", kDaemonProbe, kDaemonRequirement,
         [](const fs::path& program) { return program.parent_path() / "absent"; }, CodeCheckProblem::unreadable},
    };
    const LiveCodeChecker checker;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = folder / std::to_string(index++);
        fs::create_directory(place);
        fs::permissions(place, fs::perms(0755));
        install(c.probe, place / "program");
        const auto checked = checker.checkFile(c.arrange(place / "program"), c.requirement);
        EXPECT_EQ(problemOf(checked), c.problem) << (checked ? "passed" : checked.error().describe());
    }
}

TEST(LiveCodeChecker, JudgesARunningPeerByTheProgramItRuns) {
    ProbeFolder folder;
    if (const auto why = folder.whyNotInstalledByRoot()) GTEST_SKIP() << *why;
    testing::TempRoot sockets;
    install(kDaemonProbe, folder / "daemon");
    RunningPeer peer(folder / "daemon", sockets / "peer.sock");

    const LiveCodeChecker checker;
    EXPECT_TRUE(checker.checkPeer(peer.credentials(), kDaemonRequirement));
    const auto other = checker.checkPeer(peer.credentials(), kFilterRequirement);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().describe(), "otherIdentity: " + (folder / "daemon").string() +
                                            " carries com.example.mirelund.daemon of team A1B2C3D4E5, not "
                                            "com.example.mirelund.app.filter of team A1B2C3D4E5");
}

// What a daemon sees of itself, and its clients of it, once an update has put another file at its path.
TEST(LiveCodeChecker, APeerWhoseProgramWasDeletedOrReplacedFails) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& program)> change;
        std::string detail;
    };
    ProbeFolder folder;
    const auto program = folder / "daemon";
    const Case cases[] = {
        {"deleted", [](const fs::path& p) { fs::remove(p); }, "nothing is at " + program.string() + " any more"},
        {"replaced by a file renamed over it",
         [&](const fs::path& p) {
             install(kDaemonProbe, folder / "update");
             fs::rename(folder / "update", p);
         },
         "another file is at " + program.string() + " now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempRoot sockets;
        install(kDaemonProbe, program);
        RunningPeer peer(program, sockets / "peer.sock");
        c.change(program);
        const auto checked = LiveCodeChecker().checkPeer(peer.credentials(), kDaemonRequirement);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), (CodeCheckError{CodeCheckProblem::replaced, c.detail}));
    }
}

TEST(LiveCodeChecker, APeerThatHasEndedFailsWhoeverHoldsItsPidNow) {
    ProbeFolder folder;
    testing::TempRoot sockets;
    install(kDaemonProbe, folder / "daemon");
    RunningPeer peer(folder / "daemon", sockets / "peer.sock");
    const auto pid = peer.child().pid();
    ASSERT_TRUE(peer.child().signal(SIGKILL));
    const auto reaped = peer.child().pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + kSafetyBound);
    ASSERT_TRUE(reaped && *reaped);

    const auto checked = LiveCodeChecker().checkPeer(peer.credentials(), kDaemonRequirement);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              (CodeCheckError{CodeCheckProblem::processGone, "process " + std::to_string(pid) + " has ended"}));
}

TEST(LiveCodeChecker, ChecksItselfByTheFileItRuns) {
    const auto checked = LiveCodeChecker().checkSelf(kDaemonRequirement);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().describe(),
              "noIdentity: " + fs::read_symlink("/proc/self/exe").string() + ": no identity record")
        << "the test program carries no identity";
}

} // namespace
} // namespace mirelund::platform
