// The daemon's packet filter driving the real tool over the kernel's nftables and connection tracker, inside a
// network namespace of the test's own: its rules, addresses and connections vanish with it, whatever the test
// does. Needs root and nft, conntrack and ip; without them the test is skipped and says why.

#include "DaemonCore/PfctlPacketFilter.h"
#include "DaemonCore/ToolTable.h"
#include "PfTool/EnableReferences.h"
#include "PfTool/PacketFilterTool.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <ranges>
#include <system_error>

namespace mirelund::pftool {
namespace {

using daemon::CutPhase;
using daemon::TrackedStates;
using daemon::BoundedProcess::Invocation;
using daemon::BoundedProcess::Result;
using platform::testing::CaptureLogSink;
using platform::testing::contentsOf;
using platform::testing::TempRoot;
using Addresses = std::set<std::string>;

// The tool as built, set at compile time. filterIn passes its folder to the daemon's tool table,
// and the tests also run it directly.
const std::filesystem::path kTool = MIRELUND_PF_TOOL;
const std::string kIp = "/usr/sbin/ip";
const std::string kBlocked4 = "192.0.2.10";
const std::string kBlocked6 = "2001:db8::10";
const Addresses kCutAddresses = {kBlocked4, kBlocked6};
// The TCP rules name no port, so any free one will do for kWeb. The QUIC rule covers just UDP port
// 443, so kQuic has to be that port.
constexpr std::uint16_t kWeb = 8080;
constexpr std::uint16_t kQuic = 443;
// The longest any socket waits: a connection to the namespace's own addresses answers in microseconds.
constexpr int kWaitMilliseconds = 300;

Result run(const std::string& executable, std::vector<std::string> arguments) {
    return daemon::BoundedProcess::run({executable, std::move(arguments), std::nullopt, 5});
}

// Sole owner of a descriptor. It can be moved into a Connection but not copied, so a descriptor is
// closed once.
class Socket {
public:
    // Reads errno, so it has to be given the result of the call directly, before another call can
    // change errno.
    explicit Socket(int fd) : fd_(fd) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    }
    // Leaves -1 behind, which the destructor of the moved-from socket takes as nothing to close.
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// The storage is large enough for either family. length is the size of the structure really filled
// in, which is what bind, connect and sendto expect.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
};

Endpoint endpoint(const std::string& host, std::uint16_t port) {
    Endpoint at;
    // An IPv6 address has colons and a dotted IPv4 address has none, so this settles the family.
    if (host.contains(':')) {
        auto& address = reinterpret_cast<sockaddr_in6&>(at.address);
        address.sin6_family = at.family = AF_INET6;
        address.sin6_port = htons(port);
        ::inet_pton(AF_INET6, host.c_str(), &address.sin6_addr);
        at.length = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in&>(at.address);
        address.sin_family = at.family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        at.length = sizeof address;
    }
    return at;
}

Socket bound(int type, const std::string& host, std::uint16_t port) {
    const auto at = endpoint(host, port);
    // Non-blocking, so that no call on the socket can hang the test: waiting is left to poll,
    // which has a time limit.
    Socket socket(::socket(at.family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0)
        throw std::system_error(errno, std::generic_category(), "bind " + host);
    return socket;
}

Socket listening(const std::string& host, std::uint16_t port) {
    auto socket = bound(SOCK_STREAM, host, port);
    if (::listen(socket.fd(), 8) != 0) throw std::system_error(errno, std::generic_category(), "listen");
    return socket;
}

// From the loopback address of the host's family, so that nothing sent back to the client is itself cut.
Socket client(int type, const std::string& host) { return bound(type, host.contains(':') ? "::1" : "127.0.0.1", 0); }

// poll also reports errors and hang-ups that were not asked for, so true does not mean success: a
// refused connection counts as ready too. A timeout and a failed poll both give false.
bool waitFor(const Socket& socket, short events) {
    pollfd watched{socket.fd(), events, 0};
    return ::poll(&watched, 1, kWaitMilliseconds) == 1;
}

// Reading SO_ERROR also clears it, so a second call would report no error.
std::string pendingError(const Socket& socket) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0 ? "no error" : std::strerror(error);
}

struct Connection {
    Socket client;
    Socket server;
};

// An accepted connection, or why the client could not connect.
std::expected<Connection, std::string> connectTo(const Socket& listener, const std::string& host) {
    auto socket = client(SOCK_STREAM, host);
    const auto at = endpoint(host, kWeb);
    // A non-blocking connect normally ends in EINPROGRESS. The outcome comes later: the socket
    // turns writable, and the pending error then tells an open connection from a refused one.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0 && errno != EINPROGRESS)
        return std::unexpected(std::strerror(errno));
    if (!waitFor(socket, POLLOUT)) return std::unexpected("no answer");
    if (const auto error = pendingError(socket); error != "no error") return std::unexpected(error);
    // The kernel completes the handshake by itself, so the client can be connected before the
    // listener has anything accepted.
    if (!waitFor(listener, POLLIN)) return std::unexpected("not accepted");
    Socket server(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    return Connection{std::move(socket), std::move(server)};
}

// What became of a byte: the receiver got it, the TCP connection was reset, the datagram was
// turned away as it was sent, or none of these was seen within the wait.
enum class Delivery { arrived, reset, refused, lost };

// GoogleTest calls this to name a value in a failure message. The names are picked by index, so
// they must keep the order of the enumerators.
void PrintTo(Delivery delivery, std::ostream* out) {
    constexpr const char* names[] = {"arrived", "reset", "refused", "lost"};
    *out << names[static_cast<int>(delivery)];
}

// One byte over an open connection: whether the server gets it or the client's connection is reset.
Delivery send(const Connection& connection) {
    // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE and end the test
    // program.
    if (::send(connection.client.fd(), "x", 1, MSG_NOSIGNAL) != 1)
        return errno == ECONNRESET || errno == EPIPE ? Delivery::reset : Delivery::lost;
    // Watches both ends at once, since a blocked byte shows up at the client as a reset while the
    // server sees nothing. Either event ends the wait.
    pollfd watched[] = {{connection.server.fd(), POLLIN, 0}, {connection.client.fd(), POLLIN, 0}};
    ::poll(watched, 2, kWaitMilliseconds);
    char byte = 0;
    if (watched[0].revents & POLLIN)
        return ::recv(connection.server.fd(), &byte, 1, 0) == 1 ? Delivery::arrived : Delivery::lost;
    // A reset makes recv fail with ECONNRESET. An orderly close returns 0 and silence gives
    // EAGAIN, and both count as lost.
    return ::recv(connection.client.fd(), &byte, 1, 0) < 0 && errno == ECONNRESET ? Delivery::reset : Delivery::lost;
}

// One datagram to `receiver`'s address and port.
Delivery sendDatagram(const Socket& receiver, const std::string& host) {
    const auto socket = client(SOCK_DGRAM, host);
    const auto at = endpoint(host, kQuic);
    // A rule that rejects outgoing traffic can make the send itself fail, so the refusal is read
    // from errno here and not from a later reply.
    if (::sendto(socket.fd(), "q", 1, 0, reinterpret_cast<const sockaddr*>(&at.address), at.length) != 1)
        return errno == EPERM || errno == ECONNREFUSED ? Delivery::refused : Delivery::lost;
    char byte = 0;
    return waitFor(receiver, POLLIN) && ::recv(receiver.fd(), &byte, 1, 0) == 1 ? Delivery::arrived : Delivery::lost;
}

// Gives a test its own network namespace and a temporary root. The daemon's filter, the tool and
// nft all work on that namespace, while the reference files are kept under the root.
class NamespaceCut : public ::testing::Test {
protected:
    void SetUp() override {
        // The checks that need no namespace come first, so that a skip here leaves nothing to
        // undo. TearDown still runs after a skip.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace and load nftables rules";
        for (const auto& path : {std::string(PacketFilterTool::nft), std::string(PacketFilterTool::conntrack), kIp})
            if (::access(path.c_str(), X_OK) != 0)
                GTEST_SKIP() << path << " is missing (scripts/install-deps installs it)";
        // A namespace belongs to a thread, and unshare moves just the calling one. The descriptor
        // to the old namespace must be opened before that, as it is the way back.
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(original_, 0) << std::strerror(errno);
        if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
        inNamespace_ = true;
        // A new namespace has nothing but a loopback device, which is down. With the blocked
        // addresses on it, the test is client and server at once and needs no outside network.
        // nodad skips duplicate address detection, during which the IPv6 address could not yet be
        // bound.
        for (const auto& arguments : std::vector<std::vector<std::string>>{
                 {"link", "set", "lo", "up"},
                 {"address", "add", kBlocked4 + "/32", "dev", "lo"},
                 {"address", "add", kBlocked6 + "/128", "dev", "lo", "nodad"},
             }) {
            const auto configured = run(kIp, arguments);
            ASSERT_EQ(configured.status, 0) << configured.output;
        }
        // nft being installed does not mean that the kernel lets it work, as in some containers,
        // so it is tried once.
        if (const auto probe = run(std::string(PacketFilterTool::nft), {"list", "tables"}); probe.status != 0)
            GTEST_SKIP() << "nftables does not work here: " << probe.output;
        ::setenv("MIRELUND_ROOT", root.path().c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("MIRELUND_ROOT");
        // Leaving the namespace lets it, and every rule and address in it, go once the sockets are closed.
        if (inNamespace_ && ::setns(original_, CLONE_NEWNET) != 0) std::abort();
        if (original_ >= 0) ::close(original_);
    }

    // Acts as a daemon started in the given boot. Filters made in one test share the reference
    // store and the log sink, so making a second one plays a restart.
    [[nodiscard]] daemon::PfctlPacketFilter filterIn(std::string boot) {
        return daemon::PfctlPacketFilter(daemon::ToolTable(kTool.parent_path()).runner(daemon::BoundedProcess::run),
                                         references, sink, [boot] { return boot; });
    }

    [[nodiscard]] Result tool(std::vector<std::string> arguments) { return run(kTool, std::move(arguments)); }

    // Counts the tokens in the tool's own file, one to a line. This is apart from `references`,
    // where the daemon keeps the reference it holds itself.
    [[nodiscard]] std::size_t enableReferences() const {
        const auto text = contentsOf(root / "run/mirelund/pf" / EnableReferences::fileName);
        return std::ranges::count(text, '\n');
    }

    [[nodiscard]] bool tableExists() const {
        return run(std::string(PacketFilterTool::nft), {"list", "tables"}).output.contains("table inet mirelund");
    }

    // Declared first because the reference store's path is built from it; members are initialised
    // in this order and destroyed in reverse.
    TempRoot root;
    daemon::PfReferenceStore references{root / "support", nullptr};
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();

private:
    // These starting values tell TearDown that there is no descriptor to close and no namespace to
    // leave.
    int original_ = -1;
    bool inNamespace_ = false;
};

TEST_F(NamespaceCut, ABreakEndingResetsConnectionsToTheCutAddressesThenRelaxesByPhase) {
    // The receivers stay open through the whole test, so a refused connection comes from the rules
    // and not from a missing listener.
    const auto web4 = listening(kBlocked4, kWeb);
    const auto web6 = listening(kBlocked6, kWeb);
    const auto quic = bound(SOCK_DGRAM, kBlocked4, kQuic);
    // The same port as web4 on an address outside the cut, to show that the rules go by address.
    const auto elsewhere = listening("127.0.0.1", kWeb);
    auto filter = filterIn("boot-A");
    // Health is asked during the first break, before anything was loaded.
    EXPECT_EQ(filter.check(), BreakCutStatus::ready);
    auto openDuringBreak = connectTo(web4, kBlocked4);
    ASSERT_TRUE(openDuringBreak) << openDuringBreak.error();
    // Proves that the connection worked before the cut, without which the reset below would mean
    // nothing.
    ASSERT_EQ(send(*openDuringBreak), Delivery::arrived);

    // The break ends.
    ASSERT_EQ(filter.cut(CutPhase::closing, kCutAddresses, TrackedStates::kill), BreakCutStatus::ready);
    EXPECT_EQ(send(*openDuringBreak), Delivery::reset);
    EXPECT_EQ(connectTo(web4, kBlocked4).error(), "Connection refused");
    EXPECT_EQ(connectTo(web6, kBlocked6).error(), "Connection refused");
    EXPECT_EQ(sendDatagram(quic, kBlocked4), Delivery::refused);
    EXPECT_TRUE(connectTo(elsewhere, "127.0.0.1"));
    EXPECT_EQ(filter.tableAddresses(), kCutAddresses);
    const auto mainRules = tool({"-s", "rules"});
    // availability reads the main rules and asks the callback for those of an anchor by name. Both
    // come from the real tool here, so its output has to be what the daemon looks for.
    EXPECT_EQ(daemon::BreakCut::availability(mainRules.output,
                                             [this](const std::string& name) {
                                                 return tool({"-a", name, "-s", "rules"}).output;
                                             }),
              BreakCutStatus::ready);
    // The tool must give back the very text the daemon loaded, although nftables holds the rules
    // in another form.
    EXPECT_EQ(tool({"-a", std::string(daemon::BreakCut::anchor), "-s", "rules"}).output,
              daemon::BreakCut::rules(CutPhase::closing));

    // Holding adds passNew, so TCP may start again, while the QUIC rule still refuses UDP to port
    // 443.
    ASSERT_EQ(filter.cut(CutPhase::holding, kCutAddresses, TrackedStates::keep), BreakCutStatus::ready);
    auto startedWhileHolding4 = connectTo(web4, kBlocked4);
    auto startedWhileHolding6 = connectTo(web6, kBlocked6);
    ASSERT_TRUE(startedWhileHolding4 && startedWhileHolding6);
    EXPECT_EQ(send(*startedWhileHolding4), Delivery::arrived);
    EXPECT_EQ(send(*startedWhileHolding6), Delivery::arrived);
    EXPECT_EQ(sendDatagram(quic, kBlocked4), Delivery::refused);

    // Settling ends the connections that holding let start; new ones may start and stay.
    ASSERT_EQ(filter.cut(CutPhase::settled, kCutAddresses, TrackedStates::kill), BreakCutStatus::ready);
    EXPECT_EQ(send(*startedWhileHolding4), Delivery::reset);
    EXPECT_EQ(send(*startedWhileHolding6), Delivery::reset);
    auto startedWhenSettled = connectTo(web6, kBlocked6);
    ASSERT_TRUE(startedWhenSettled) << startedWhenSettled.error();
    EXPECT_EQ(send(*startedWhenSettled), Delivery::arrived);
    // The settled rules no longer include the QUIC one, so the datagram gets through for the first
    // time.
    EXPECT_EQ(sendDatagram(quic, kBlocked4), Delivery::arrived);

    // A new break empties the anchor; the reference stays.
    EXPECT_TRUE(filter.uncut(daemon::EnableReference::keep));
    EXPECT_EQ(filter.tableAddresses(), Addresses{});
    EXPECT_TRUE(connectTo(web4, kBlocked4));
    // An emptied anchor still counts as ready: check tells whether cutting is possible, not
    // whether something is cut.
    EXPECT_EQ(filter.check(), BreakCutStatus::ready);

    // The session ends.
    EXPECT_TRUE(filter.uncut(daemon::EnableReference::release));
    // With the last reference given back, the daemon's record, the tool's token and the nftables
    // table must be gone together.
    EXPECT_FALSE(std::filesystem::exists(references.fileURL()));
    EXPECT_EQ(enableReferences(), 0u);
    EXPECT_FALSE(tableExists());
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(NamespaceCut, TheEnableReferenceIsTakenOncePerBoot) {
    auto filter = filterIn("boot-A");
    ASSERT_EQ(filter.cut(CutPhase::closing, {kBlocked4}, TrackedStates::kill), BreakCutStatus::ready);
    ASSERT_EQ(filter.cut(CutPhase::holding, {kBlocked4}, TrackedStates::keep), BreakCutStatus::ready);
    // The second cut uses the reference that the first one took, so there is still one token.
    EXPECT_EQ(enableReferences(), 1u);
    // A restarted daemon finds the table's addresses again.
    EXPECT_EQ(filterIn("boot-A").tableAddresses(), Addresses{kBlocked4});

    // A reference from another boot is dropped without being given back, so the filter stays on for it.
    auto afterRestart = filterIn("boot-B");
    // The kernel's table still holds kBlocked4, but the stored reference belongs to boot-A, so
    // this filter does not count the table as its own.
    EXPECT_EQ(afterRestart.tableAddresses(), Addresses{});
    ASSERT_EQ(afterRestart.cut(CutPhase::closing, {kBlocked6}, TrackedStates::kill), BreakCutStatus::ready);
    EXPECT_EQ(references.load()->bootID, "boot-B");
    // The token left from boot-A plus the new one from boot-B.
    EXPECT_EQ(enableReferences(), 2u);
    EXPECT_TRUE(afterRestart.uncut(daemon::EnableReference::release));
    EXPECT_EQ(enableReferences(), 1u);
    // The token from boot-A is still listed, and while one is left the table stays.
    EXPECT_TRUE(tableExists());
    // The reference is already gone, so a second release has nothing to give back and reports
    // failure.
    EXPECT_FALSE(afterRestart.uncut(daemon::EnableReference::release));
}

TEST(MirelundPf, RefusesAnyOtherArgumentListWithAReason) {
    const auto refused = run(kTool, {"-F", "all"});
    // Compares exit status and output together: the refusal repeats the arguments, and status 2
    // sets it apart from success.
    EXPECT_EQ(refused, (Result{2, "mirelund-pf: unsupported arguments: -F all\n"}));
}

} // namespace
} // namespace mirelund::pftool
