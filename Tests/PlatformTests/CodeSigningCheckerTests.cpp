/*
 * These tests check which programs pass as ours, as files on disk and as processes at the other
 * end of a socket. Probe programs are installed into a ProbeFolder with chosen owners and modes,
 * and RunningPeer starts one and takes its credentials from the connection it makes. Each test
 * then changes the file, its folder or the process and compares the checker's answer with the
 * expected problem. The last test uses a stub checker to see when a peer's code is looked at.
 * Tests that need root-owned folders skip themselves with the reason.
 */
#include "Platform/CodeSigning/InstalledByRoot.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/StubCodeChecker.h"
#include "Platform/Testing/TempRoot.h"
#include "PlatformTests/CodeSigningFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kDaemonProbe;
using testing::kDaemonRequirement;
using testing::kFilterProbe;
using testing::kFilterRequirement;
using testing::kPreloadedLibrary;
using testing::ProbeFolder;

// A bound for a child that connects at once; reaching it is a failure, not a wait.
constexpr auto kSafetyBound = 10s;

// The problem of a failed check, or nothing for a pass.
[[nodiscard]] std::optional<CodeCheckProblem> problemOf(const std::expected<void, CodeCheckError>& checked) {
    // An empty result means a pass, so the case tables can list passes and problems in one column.
    if (checked) return std::nullopt;
    return checked.error().problem;
}

// The mode is set outright, so it depends neither on the umask nor on how the build left the
// probe.
void install(const fs::path& probe, const fs::path& at) {
    fs::copy_file(probe, at, fs::copy_options::overwrite_existing);
    fs::permissions(at, fs::perms(0755));
}

// How a probe is started: after the socket, `arguments`; through `launcher` (a program and its first arguments
// that end by executing the probe in their own process), when it has any.
struct Launch {
    std::vector<std::string> arguments;
    std::vector<std::string> launcher;
};

// A probe program running from `program`, connected to us.
class RunningPeer {
public:
    // Returns only once the probe has connected, so a test can check the peer at once. Failures
    // are thrown, since a constructor cannot use gtest's fatal assertions.
    RunningPeer(const fs::path& program, const fs::path& socketPath, const Launch& launch = {}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The socket listens before the probe is started, so the probe can connect right away.
        // Connecting needs write permission on the socket file, hence 0666 for probes that run as
        // another user.
        if (::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(socketPath.c_str(), 0666) != 0 || ::listen(listening_.get(), 1) != 0) {
            throw std::system_error(errno, std::generic_category(), "listen " + socketPath.string());
        }
        // The launcher's first element is the program to spawn, so its arguments begin at the
        // second. With the launcher env and LD_PRELOAD=x, program P, socket S and the argument
        // mappings, env is spawned with LD_PRELOAD=x, P, S, mappings. Without a launcher, P is
        // spawned with S, mappings.
        std::vector<std::string> arguments(launch.launcher.begin() + (launch.launcher.empty() ? 0 : 1),
                                           launch.launcher.end());
        if (!launch.launcher.empty()) arguments.push_back(program.string());
        arguments.push_back(socketPath.string());
        arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
        auto child = Subprocess::spawn(launch.launcher.empty() ? program : fs::path(launch.launcher[0]), arguments);
        if (!child) throw std::runtime_error(child.error().describe());
        child_.emplace(std::move(*child));
        pollfd waiting{listening_.get(), POLLIN, 0};
        // Waiting here keeps accept from blocking for good on a probe that died early. The probe's
        // output goes into the message, as it may say why.
        if (::poll(&waiting, 1, std::chrono::milliseconds(kSafetyBound).count()) != 1) {
            throw std::runtime_error("the probe did not connect: " + child_->output());
        }
        connection_.reset(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // The credentials are read once, at connection time. Tests that later kill or change the
        // process go on using these.
        auto peer = sockets::peerOf(connection_.get());
        if (!peer) throw std::runtime_error(peer.error().describe());
        peer_.emplace(std::move(*peer));
    }

    // As the IPC layer hands them to a peer check.
    [[nodiscard]] const PeerCredentials& credentials() const { return peer_->credentials; }
    [[nodiscard]] Subprocess& child() { return *child_; }

private:
    // Both descriptors stay open as long as the object, so the probe's connection is not closed
    // under it while a check runs.
    UniqueFd listening_;
    UniqueFd connection_;
    std::optional<Subprocess> child_;
    std::optional<sockets::Peer> peer_;
};

// Each case but the first few changes one thing about a correctly installed daemon probe, so the
// problem reported can only come from that change.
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
    // Throws because a failed assertion would leave only this lambda, and the check would then run
    // on an unchanged file.
    const auto chownTo = [](const fs::path& path) {
        if (::chown(path.c_str(), 65534, 65534) != 0) throw std::system_error(errno, std::generic_category(), "chown");
    };
    const Case cases[] = {
        {"our program", kDaemonProbe, kDaemonRequirement, asIs, std::nullopt},
        {"another of our programs", kFilterProbe, kDaemonRequirement, asIs, CodeCheckProblem::otherIdentity},
        {"our identifier of another team",
         kDaemonProbe,
         {"com.example.mirelund.daemon", "Z9Y8X7W6V5"},
         asIs,
         CodeCheckProblem::otherIdentity},
        {"reached through a link from anywhere", kDaemonProbe, kDaemonRequirement,
         [&](const fs::path& program) {
             // The link sits in a folder outside the probe folder. The check passes because it
             // judges the file the link leads to, not the place of the link.
             const auto link = elsewhere / "link";
             fs::create_symlink(program, link);
             return link;
         },
         std::nullopt},
        {"writable by its group", kDaemonProbe, kDaemonRequirement,
         [](const fs::path& program) {
             // Adds just the group's write bit to 0755, with root still the owner.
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
             // The program itself stays root's with mode 0755. Whoever can write to its folder
             // could still put another file in its place.
             fs::permissions(program.parent_path(), fs::perms(0777));
             return program;
         },
         CodeCheckProblem::untrustedOwner},
        {"in a folder owned by another user", kDaemonProbe, kDaemonRequirement,
         [&](const fs::path& program) {
             // A folder's owner can make it writable at will, so its mode of 0755 does not help.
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
        // Each case gets a folder of its own, because some change the owner or mode of the parent
        // and would spoil the next case.
        const auto place = folder / std::to_string(index++);
        fs::create_directory(place);
        // The umask may have narrowed the mode at creation, so it is set again.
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
    // The same peer is held against two requirements, so the second result depends on the
    // requirement alone.
    EXPECT_TRUE(checker.checkPeer(peer.credentials(), kDaemonRequirement));
    const auto other = checker.checkPeer(peer.credentials(), kFilterRequirement);
    ASSERT_FALSE(other);
    // The team is equal on both sides, so it is the identifier that makes the difference. The text
    // names what was found first, then what was asked for.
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
    // There is no skip here, so the problem must be replaced even where the folder is not root's,
    // which means this is decided before ownership.
    ProbeFolder folder;
    const auto program = folder / "daemon";
    const Case cases[] = {
        {"deleted", [](const fs::path& p) { fs::remove(p); }, "nothing is at " + program.string() + " any more"},
        {"replaced by a file renamed over it",
         [&](const fs::path& p) {
             // The new file is written beside the program and renamed over it. The running process
             // keeps its old file, while the path now leads to another, although both hold the
             // same bytes.
             install(kDaemonProbe, folder / "update");
             fs::rename(folder / "update", p);
         },
         "another file is at " + program.string() + " now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempRoot sockets;
        // Needed for each case, since the first one deletes the program.
        install(kDaemonProbe, program);
        RunningPeer peer(program, sockets / "peer.sock");
        // Comes after the peer has connected, so the process is already running from the file that
        // is taken away.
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
    // Read before the kill, for the expected message.
    const auto pid = peer.child().pid();
    ASSERT_TRUE(peer.child().signal(SIGKILL));
    // The check must meet a process that has really ended, not one still dying from the signal.
    // After that the kernel is free to give the pid to someone else.
    const auto reaped = peer.child().pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + kSafetyBound);
    ASSERT_TRUE(reaped && *reaped);

    const auto checked = LiveCodeChecker().checkPeer(peer.credentials(), kDaemonRequirement);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              (CodeCheckError{CodeCheckProblem::processGone, "process " + std::to_string(pid) + " has ended"}));
}

TEST(LiveCodeChecker, ChecksItselfByTheFileItRuns) {
    const auto self = fs::read_symlink("/proc/self/exe");
    const UniqueFd opened(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    // Runs the installation check by hand on the same file, so that the expected message fits both
    // a root-owned build tree and an ordinary one.
    const auto installed = checkInstalledByRoot(opened.get(), self);
    const auto checked = LiveCodeChecker().checkSelf(kDaemonRequirement);
    ASSERT_FALSE(checked);
    // Who installed it comes first, so only a build tree that is root's alone gets as far as its identity.
    EXPECT_EQ(checked.error().describe(),
              installed ? "noIdentity: " + self.string() + ": no identity record" : installed.error().describe())
        << "the test program carries no identity";
}

// A copy of the preloaded library, made `owner`'s with `mode`.
[[nodiscard]] fs::path libraryOf(const testing::TempRoot& folder, uid_t owner, mode_t mode) {
    // Owner and octal mode make the name unique. Owner 65534 with mode 0644 gives
    // library-65534-644.so, which a case below looks for in the refusal.
    const auto at = folder / fmt::format("library-{}-{:o}.so", owner, mode);
    fs::copy_file(kPreloadedLibrary, at, fs::copy_options::overwrite_existing);
    if (::chown(at.c_str(), owner, owner) != 0 || ::chmod(at.c_str(), mode) != 0) {
        throw std::system_error(errno, std::generic_category(), "chown " + at.string());
    }
    return at;
}

// Someone steering the peer after it connected, as only root can do to our programs.
void trace(Subprocess& peer) {
    // PTRACE_SEIZE attaches without stopping the peer, so the check sees a process that runs on
    // but has a tracer.
    if (::ptrace(PTRACE_SEIZE, peer.pid(), nullptr, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "ptrace");
    }
}
// Writes a byte of the peer's code back as it was: to the kernel, a page changed like any debugger's patch.
void patchCode(Subprocess& peer) {
    const auto maps = testing::contentsOf(fmt::format("/proc/{}/maps", peer.pid()));
    // A line of maps starts with its address range, as in 5000-6000 r-xp. The search finds the
    // first executable mapping, goes back to the start of its line and reads the hexadecimal
    // number up to the dash, here 0x5000. On the very first line rfind finds nothing, and npos + 1
    // wraps to 0, which is right.
    const auto code = maps.find(" r-xp ");
    const auto address = std::stoull(maps.substr(maps.rfind('\n', code) + 1), nullptr, 16);
    const UniqueFd memory(::open(fmt::format("/proc/{}/mem", peer.pid()).c_str(), O_RDWR | O_CLOEXEC));
    char byte = 0;
    // Writing through the mem file gets past the read-only protection of code pages and gives the
    // process a private copy of the page. As the byte keeps its value, the program behaves as
    // before.
    if (!memory || ::pread(memory.get(), &byte, 1, static_cast<off_t>(address)) != 1 ||
        ::pwrite(memory.get(), &byte, 1, static_cast<off_t>(address)) != 1) {
        throw std::system_error(errno, std::generic_category(), "patch");
    }
}

// The daemon probe as a running peer, lent code or steered by others: only its own code, unsteered, passes.
TEST(LiveCodeChecker, JudgesARunningPeerByAllTheCodeItRunsAndByWhoCanSteerIt) {
    ProbeFolder folder;
    if (const auto why = folder.whyNotInstalledByRoot()) GTEST_SKIP() << *why;
    testing::TempRoot scratch;
    install(kDaemonProbe, folder / "daemon");
    // env sets the variable and then executes the probe in its own process, so the pid on the
    // socket is the probe's.
    const auto preload = [](const fs::path& library) {
        return Launch{{}, {"/usr/bin/env", "LD_PRELOAD=" + library.string()}};
    };
    struct Case {
        const char* name;
        Launch launch;
        std::function<void(Subprocess&)> steer;
        std::optional<CodeCheckProblem> problem;
        std::string detail; // part of the refusal's detail
    };
    // The libraries are made while this table is built, before any peer starts. The traced case
    // expects our own pid, as the test process is the tracer. In the last case 12000 entries pass
    // 4194304 bytes once they average about 350 bytes each.
    const Case cases[] = {
        {"as installed", {}, nullptr, std::nullopt, ""},
        {"with a library of root's alone", preload(libraryOf(scratch, 0, 0644)), nullptr, std::nullopt, ""},
        {"with a library of another user", preload(libraryOf(scratch, 65534, 0644)), nullptr,
         CodeCheckProblem::untrustedCode, "library-65534-644.so at "},
        {"with a library that others can write", preload(libraryOf(scratch, 0, 0666)), nullptr,
         CodeCheckProblem::untrustedCode, "it is writable by others (mode 0666)"},
        {"with anonymous executable memory",
         {{"anonymous-code"}, {}},
         nullptr,
         CodeCheckProblem::untrustedCode,
         "runs code from anonymous memory at "},
        {"with its code patched in memory",
         {},
         patchCode,
         CodeCheckProblem::untrustedCode,
         "its pages were changed in memory"},
        {"traced", {}, trace, CodeCheckProblem::traced, "is traced by process " + std::to_string(::getpid())},
        {"with more mappings than a check reads",
         {{"mappings", "12000"}, {}},
         nullptr,
         CodeCheckProblem::unreadable,
         "smaps is over 4194304 bytes"},
    };
    const LiveCodeChecker checker;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningPeer peer(folder / "daemon", scratch / "peer.sock", c.launch);
        // The connection is already accepted and does not need the name any more. Left in place,
        // it would make the next case's bind fail with an address in use.
        fs::remove(scratch / "peer.sock");
        // Steering starts only after the connection, so the credentials were taken from an
        // untouched process.
        if (c.steer) c.steer(peer.child());
        const auto checked = checker.checkPeer(peer.credentials(), kDaemonRequirement);
        EXPECT_EQ(problemOf(checked), c.problem) << (checked ? "passed" : checked.error().describe());
        if (!checked) { EXPECT_TRUE(checked.error().detail.contains(c.detail)) << checked.error().describe(); }
    }
}

// A user may run our program, and the daemon lets it in; but that user cannot steer it once it has started.
TEST(LiveCodeChecker, AUsersRunOfOurProgramPassesAndThatUserCannotAttachToIt) {
    ProbeFolder folder;
    if (const auto why = folder.whyNotInstalledByRoot()) GTEST_SKIP() << *why;
    testing::TempRoot scratch;
    // Another user has to reach both the program and the socket, so both folders are opened for
    // reading and passing through.
    fs::permissions(folder.path(), fs::perms(0755));
    fs::permissions(scratch.path(), fs::perms(0755));
    install(kDaemonProbe, folder / "daemon");
    RunningPeer peer(folder / "daemon", scratch / "peer.sock",
                     {{}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}});
    // If the probe still ran as root, the pass below would say nothing about a user's run.
    ASSERT_EQ(peer.credentials().uid, 65534u);
    const auto checked = LiveCodeChecker().checkPeer(peer.credentials(), kDaemonRequirement);
    // The error is read only when the expectation fails, so a pass does not touch it.
    EXPECT_TRUE(checked) << checked.error().describe();

    const pid_t attacker = ::fork();
    ASSERT_GE(attacker, 0);
    // The child leaves through _exit on every path, so it does not run the destructors of objects
    // it shares with the parent, such as the folders and the peer. An attach refused with EPERM is
    // the good outcome and exits with 0.
    if (attacker == 0) {
        // The uid is dropped last, because the other two calls need root. The child then has the
        // peer's own ids, so a difference in ids is not what turns the attach down.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        ::_exit(::ptrace(PTRACE_SEIZE, peer.child().pid(), nullptr, nullptr) == 0 ? 1 : errno == EPERM ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(attacker, &status, 0), attacker);
    // The exit status means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: its user attached to it; 2: could not become that user; 3: other error";
}

// Where only root runs the peer, a run by a user is turned away before anything of its process is read.
TEST(RequirePeer, WhereOnlyRootRunsThePeerRefusesOtherUsersBeforeLookingAtTheirCode) {
    testing::StubCodeChecker checker;
    // The stub would accept this peer, so the refusal below can come only from its uid. The pid is
    // arbitrary.
    checker.setPeer(CodeIdentity{kFilterRequirement.identifier, kFilterRequirement.team});
    const auto rootOnly = requirePeer(checker, kFilterRequirement, PeerUser::root);
    EXPECT_EQ(rootOnly(PeerCredentials{.pid = 7, .uid = 1000}),
              std::unexpected(PeerRefusal{"runs as uid 1000, not as root"}));
    // An empty list shows that the uid was judged before the checker was asked at all.
    EXPECT_TRUE(checker.checks().empty());
    EXPECT_TRUE(rootOnly(PeerCredentials{.pid = 7, .uid = 0}));
    EXPECT_TRUE(requirePeer(checker, kFilterRequirement)(PeerCredentials{.pid = 7, .uid = 1000}))
        << "anyone may run a peer by default";
    // One check for the run as root and one for the default that lets anyone run the peer. The
    // refused call added none.
    EXPECT_EQ(checker.checks().size(), 2u);
}

} // namespace
} // namespace mirelund::platform
