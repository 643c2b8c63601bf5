/*
 * Checks, on live loopback sockets, that a flow's addresses and ports lead to the inode and user
 * of the socket that opened it, and that the inode leads on to the processes holding that socket.
 * openFlow makes a connection and describes it from the client's side, while inodeOf reads the
 * expected inode from the descriptor itself. Where the holders matter, a test forks: the child
 * inherits the open descriptors, so closing the parent's copy decides who still holds a socket.
 * Children pause until they are killed and reaped, and the lookup is then asked again.
 */
#include "Platform/AppIdentity/SocketProcesses.h"
#include "Platform/NetFilter/FlowSocket.h"

#include "Platform/Runtime/UniqueFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace mirelund::platform {
namespace {

// Ports come out in host order, while address bytes stay in network order as they lie in the
// structure. Any family but AF_INET is read as IPv6, so a caller must pass one of these two.
std::pair<IpAddress, std::uint16_t> endpointOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &v4.sin_addr, 4);
        return {IpAddress::v4(std::span<const std::uint8_t, 4>(bytes)), ntohs(v4.sin_port)};
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::uint8_t bytes[16];
    std::memcpy(bytes, &v6.sin6_addr, 16);
    return {IpAddress::v6(std::span<const std::uint8_t, 16>(bytes)), ntohs(v6.sin6_port)};
}

// A client socket connected to a listener of this process on the loopback, and the flow it opened.
struct LoopbackFlow {
    UniqueFd server, client;
    FlowEndpoints endpoints;
};

// An unconnected UDP client sends from the wildcard address; its datagrams leave from the loopback's.
LoopbackFlow openFlow(int family, int type, bool connected = true, int protocol = 0) {
    LoopbackFlow flow;
    sockaddr_storage address{};
    socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    address.ss_family = static_cast<sa_family_t>(family);
    if (family == AF_INET) reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    else reinterpret_cast<sockaddr_in6&>(address).sin6_addr = in6addr_loopback;
    flow.server = UniqueFd(::socket(family, type | SOCK_CLOEXEC, protocol));
    EXPECT_EQ(::bind(flow.server.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    // The kernel completes a connection into the backlog by itself, so the client's connect
    // succeeds although nothing ever accepts it.
    if (type == SOCK_STREAM) { EXPECT_EQ(::listen(flow.server.get(), 1), 0); }
    // The port was left at zero, so bind chose a free one. It is read back here because the client
    // needs it as its destination, and because this address becomes the flow's remote end.
    EXPECT_EQ(::getsockname(flow.server.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    flow.client = UniqueFd(::socket(family, type | SOCK_CLOEXEC, protocol));
    if (connected) EXPECT_EQ(::connect(flow.client.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    else EXPECT_EQ(::sendto(flow.client.get(), "x", 1, 0, reinterpret_cast<sockaddr*>(&address), length), 1);
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    EXPECT_EQ(::getsockname(flow.client.get(), reinterpret_cast<sockaddr*>(&local), &localLength), 0);
    std::tie(flow.endpoints.localAddress, flow.endpoints.localPort) = endpointOf(local);
    std::tie(flow.endpoints.remoteAddress, flow.endpoints.remotePort) = endpointOf(address);
    // getsockname reports the wildcard here, yet the datagram carries the loopback address as its
    // source. Both ends are on the loopback, so the remote address is the right one for the local
    // end too.
    if (!connected) flow.endpoints.localAddress = flow.endpoints.remoteAddress;
    flow.endpoints.protocol = type == SOCK_STREAM ? FlowEndpoints::Protocol::tcp : FlowEndpoints::Protocol::udp;
    // UDP-Lite is described with the udp protocol as well, so this flag alone tells the two apart.
    flow.endpoints.udpLite = protocol == IPPROTO_UDPLITE;
    return flow;
}

// Copies of a descriptor, made by dup or by fork, share one socket and therefore report the same
// inode, whichever process asks.
std::uint64_t inodeOf(int fd) {
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return status.st_ino;
}

TEST(FlowSocket, FindsTheSocketAndProcessOfAFlow) {
    struct Case {
        const char* name;
        int family;
        int type;
        bool connected;
        int protocol = 0;
    };
    const Case cases[] = {{"TCP over IPv4", AF_INET, SOCK_STREAM, true},
                          {"TCP over IPv6", AF_INET6, SOCK_STREAM, true},
                          {"UDP over IPv4", AF_INET, SOCK_DGRAM, true},
                          {"UDP over IPv6", AF_INET6, SOCK_DGRAM, true},
                          {"unconnected UDP", AF_INET, SOCK_DGRAM, false},
                          {"UDP-Lite over IPv4", AF_INET, SOCK_DGRAM, true, IPPROTO_UDPLITE},
                          {"unconnected UDP-Lite over IPv6", AF_INET6, SOCK_DGRAM, false, IPPROTO_UDPLITE}};
    // One instance serves every case. The socket of a later case is made after the earlier
    // lookups, so an answer has to come from looking again, not just from what was read the first
    // time.
    SocketProcesses processes;
    const auto self = ProcessToken::ofProcess(::getpid());
    ASSERT_TRUE(self);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flow = openFlow(c.family, c.type, c.connected, c.protocol);
        const auto socket = socketOfFlow(flow.endpoints);
        ASSERT_TRUE(socket) << socket.error();
        EXPECT_EQ(*socket, (FlowSocket{inodeOf(flow.client.get()), ::geteuid()}));
        EXPECT_EQ(processes.processOf(socket->inode), self);
    }
}

TEST(FlowSocket, TellsWhenNoSocketHasTheFlow) {
    // Only one field of a valid flow is altered, so the remote end still matches a live
    // connection. A lookup that compared just part of the flow would find the client here.
    auto flow = openFlow(AF_INET, SOCK_STREAM);
    flow.endpoints.localPort = 1; // the client's port is not 1
    EXPECT_EQ(socketOfFlow(flow.endpoints), std::unexpected(std::string("no socket")));
}

TEST(SocketProcesses, ForgetsAHolderThatExited) {
    SocketProcesses processes;
    auto first = openFlow(AF_INET, SOCK_STREAM);
    auto second = openFlow(AF_INET, SOCK_STREAM);
    // The inodes are taken while this process still has the descriptors; after the resets below
    // there is nothing left to call fstat on.
    const std::uint64_t inodes[] = {inodeOf(first.client.get()), inodeOf(second.client.get())};
    // The child must never return into the test framework, or it would run the remaining tests a
    // second time. It pauses until the signal, and _exit stands behind the pause.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // Only the child holds the sockets now.
    first.client.reset();
    second.client.reset();
    const auto childToken = ProcessToken::ofProcess(child);
    ASSERT_TRUE(childToken);
    EXPECT_EQ(processes.processOf(inodes[0]), childToken);
    // The second inode is asked for without a new walk: the walk made for the first one has
    // already recorded all the sockets of the child.
    EXPECT_EQ(processes.knownProcessOf(inodes[1]), childToken);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Once waitpid has reaped the child its pid is gone and its sockets are closed. The remembered
    // holder has to be dropped from the quick answer, and a new walk must not find one either.
    for (const auto inode : inodes) {
        EXPECT_EQ(processes.knownProcessOf(inode), std::nullopt);
        EXPECT_EQ(processes.processOf(inode), std::nullopt);
    }
}

TEST(SocketProcesses, NamesEveryProcessThatHoldsASharedSocket) {
    auto shared = openFlow(AF_INET, SOCK_STREAM);
    auto own = openFlow(AF_INET, SOCK_STREAM);
    const auto ownInode = inodeOf(own.client.get());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // Both hold the first client socket, only the child the second.
    own.client.reset();
    const auto self = ProcessToken::ofProcess(::getpid());
    const auto childToken = ProcessToken::ofProcess(child);
    ASSERT_TRUE(self && childToken);
    SocketProcesses processes;
    // Nothing read yet: the quick reading knows of no holder.
    EXPECT_TRUE(processes.knownProcessesOf(inodeOf(shared.client.get())).empty());
    // The lowest pid claims it; pids wrap, so the child's may be the lower one.
    const auto both = ::getpid() < child ? std::vector{*self, *childToken} : std::vector{*childToken, *self};
    EXPECT_EQ(processes.processesOf(inodeOf(shared.client.get())), std::optional(both));
    EXPECT_EQ(processes.knownProcessesOf(inodeOf(shared.client.get())), both);
    EXPECT_EQ(processes.processOf(inodeOf(shared.client.get())), both.front());
    EXPECT_EQ(processes.processesOf(ownInode), std::optional(std::vector{*childToken}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The shared socket outlives the child because this process still has its own descriptor, so
    // the answer shrinks to one holder and does not become empty.
    EXPECT_EQ(processes.processesOf(inodeOf(shared.client.get())), std::optional(std::vector{*self}));
}

TEST(SocketProcesses, FindsEveryNewProcessHoldingASocketMadeSinceItLastLookedAndKeepsWhatItKnew) {
    SocketProcesses processes;
    auto flow = openFlow(AF_INET, SOCK_STREAM);
    const auto self = ProcessToken::ofProcess(::getpid());
    ASSERT_TRUE(self);
    // This fills the record before the child exists. The holders asked for later are therefore
    // newer than anything read so far.
    EXPECT_EQ(processes.processOf(inodeOf(flow.client.get())), self);
    // A client run for one request, its socket made after the look above and inherited by a helper it starts.
    int report[2];
    // The socket is made after the fork, so this process can't know its inode, nor the pid of the
    // helper. The pipe brings both.
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        struct stat status {};
        ::fstat(socket, &status);
        // The helper starts after the child has become leader of its own process group, so it
        // belongs to that group, and the kill of the negative pid at the end reaches both.
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::pause();
            ::_exit(0);
        }
        const std::uint64_t reported[] = {status.st_ino, static_cast<std::uint64_t>(helper)};
        (void)!::write(report[1], reported, sizeof(reported));
        ::pause();
        ::_exit(0);
    }
    std::uint64_t reported[2] = {};
    // This read blocks until the child has made its socket and its helper, so the lookup can't run
    // too early. The 16 bytes arrive whole, since a pipe write this small is atomic.
    ASSERT_EQ(::read(report[0], reported, sizeof(reported)), static_cast<ssize_t>(sizeof(reported)));
    ::close(report[0]);
    ::close(report[1]);
    const auto childToken = ProcessToken::ofProcess(child);
    const auto helperToken = ProcessToken::ofProcess(static_cast<pid_t>(reported[1]));
    ASSERT_TRUE(childToken && helperToken);
    const auto both = child < static_cast<pid_t>(reported[1]) ? std::vector{*childToken, *helperToken}
                                                              : std::vector{*helperToken, *childToken};
    EXPECT_EQ(processes.processesOf(reported[0]), std::optional(both));
    // The walk for the new socket must add to the record: what was known about the older flow is
    // still there without looking again.
    EXPECT_EQ(processes.knownProcessOf(inodeOf(flow.client.get())), self);
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(SocketProcesses, WalksNoFurtherThanItsBoundsAllow) {
    auto flow = openFlow(AF_INET, SOCK_STREAM);
    const auto inode = inodeOf(flow.client.get());
    struct Case {
        const char* name;
        SocketProcesses::Limits limits;
        bool found;
    };
    // Each case sets one bound and leaves the others at their defaults, so a failed lookup can be
    // put down to that bound.
    const Case cases[] = {
        {"no bound reached", {.timeLimit = std::chrono::seconds(30)}, true},
        {"no process may be read", {.processLimit = 0}, false},
        {"no time to read one", {.timeLimit = std::chrono::steady_clock::duration::zero()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketProcesses processes(c.limits);
        EXPECT_EQ(processes.processOf(inode).has_value(), c.found);
        // A walk cut short cannot say that no process holds the socket; one that read every process can.
        const auto holders = SocketProcesses(c.limits).processesOf(inode);
        EXPECT_EQ(holders.has_value(), c.found);
    }
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    // Any inode without a holder will do. Both ends of a pipe share one, and after the two closes
    // no descriptor refers to it.
    const auto unheld = inodeOf(held[0]);
    ::close(held[0]);
    ::close(held[1]);
    // An empty list inside the optional means that the walk was complete and found nobody. A walk
    // that was cut short gives no list at all, as in the cases above.
    EXPECT_EQ(SocketProcesses({.timeLimit = std::chrono::seconds(30)}).processesOf(unheld),
              std::optional(std::vector<ProcessToken>{}))
        << "no process holds it";
}

} // namespace
} // namespace mirelund::platform
