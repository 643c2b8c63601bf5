#include "Platform/AppIdentity/SocketProcesses.h"
#include "Platform/NetFilter/FilterTableLive.h"
#include "Platform/NetFilter/QueueNetFilter.h"
#include "Platform/NetFilter/SharedSocketProvider.h"
#include "Platform/NetFilter/SourceLanes.h"
#include "PlatformTests/WireBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>

namespace mirelund::platform {
namespace {

// Records the pid each new flow's token names; allows every flow, or, while `cutOnInboundData`, watches it
// and drops it at its first data coming in. While `blockedPid` is set, it drops that process's flows, as an
// app rule would, and still lets an unknown app's flow through.
class RecordingProvider final : public FilterProvider {
public:
    std::atomic<bool> cutOnInboundData{false};
    std::atomic<pid_t> blockedPid{0};

    void startFilter(FilterCompletion completion) override { completion(std::nullopt); }
    void stopFilter(FilterStopReason, std::move_only_function<void()> completion) override { completion(); }
    NewFlowVerdict handleNewFlow(const FilterFlow& flow) override {
        const std::scoped_lock lock(mutex);
        pid_t pid = 0;
        if (flow.sourceProcessAuditToken)
            if (const auto token = ProcessToken::fromBytes(*flow.sourceProcessAuditToken)) pid = token->pid();
        flows.push_back(pid);
        if (pid != 0 && pid == blockedPid) return NewFlowVerdict::drop();
        return cutOnInboundData ? NewFlowVerdict::filterData(131072, 131072) : NewFlowVerdict::allow();
    }
    DataVerdict handleInboundData(const FilterFlow&, std::size_t, std::span<const std::byte>) override {
        return cutOnInboundData ? DataVerdict::drop() : DataVerdict::allow();
    }
    DataVerdict handleOutboundData(const FilterFlow&, std::size_t, std::span<const std::byte>) override {
        return DataVerdict::allow();
    }
    DataVerdict handleInboundDataComplete(const FilterFlow&) override { return DataVerdict::allow(); }
    DataVerdict handleOutboundDataComplete(const FilterFlow&) override { return DataVerdict::allow(); }

    std::mutex mutex;
    std::vector<pid_t> flows;
};

using testing::appendNumber;
using testing::appendText;
using testing::appendWire;
using testing::Wire;

// A transport header from port 40000 to 443 (TCP with PSH and ACK, or a datagram's) and its payload.
Wire transportOf(std::uint8_t protocol, std::string_view payload) {
    Wire wire;
    appendNumber(wire, 40000, 2);
    appendNumber(wire, 443, 2);
    if (protocol == IPPROTO_TCP) {
        appendNumber(wire, 1000, 4);
        appendNumber(wire, 2000, 4);
        appendNumber(wire, 0x5018, 2);
        appendNumber(wire, 0xffff, 2);
        appendNumber(wire, 0, 4);
    } else {
        appendNumber(wire, static_cast<std::uint32_t>(8 + payload.size()), 2);
        appendNumber(wire, 0, 2);
    }
    appendText(wire, payload);
    return wire;
}

// An extension header of `length` bytes (a multiple of 8) that says so in its second byte, as the
// hop-by-hop, routing and destination-options headers do; its first byte is filled in by `ipv6Packet`.
Wire optionsHeader(std::size_t length) {
    Wire wire(length);
    wire[1] = std::byte(length / 8 - 1);
    return wire;
}

Wire fragmentHeader(std::uint16_t offset) {
    Wire wire(8);
    wire[2] = std::byte(offset >> 8);
    wire[3] = std::byte(offset & 0xf8);
    return wire;
}

// From 2001:db8::1 to 2001:db8::2, through the extension headers given, each with its type.
Wire ipv6Packet(const std::vector<std::pair<std::uint8_t, Wire>>& extensions, std::uint8_t protocol,
                std::string_view payload = "hi") {
    Wire body;
    for (std::size_t index = 0; index < extensions.size(); ++index) {
        auto header = extensions[index].second;
        header[0] = std::byte(index + 1 < extensions.size() ? extensions[index + 1].first : protocol);
        appendWire(body, header);
    }
    appendWire(body, transportOf(protocol, payload));
    Wire wire;
    appendNumber(wire, 0x60000000, 4);
    appendNumber(wire, static_cast<std::uint32_t>(body.size()), 2);
    appendNumber(wire, extensions.empty() ? protocol : extensions.front().first, 1);
    appendNumber(wire, 64, 1);
    for (const std::uint32_t last : {1u, 2u}) {
        appendNumber(wire, 0x20010db8, 4);
        appendNumber(wire, 0, 8);
        appendNumber(wire, last, 4);
    }
    appendWire(wire, body);
    return wire;
}

Wire ipv4Packet(std::uint8_t protocol, std::string_view payload = "hi") {
    const auto body = transportOf(protocol, payload);
    Wire wire;
    appendNumber(wire, 0x4500, 2);
    appendNumber(wire, static_cast<std::uint32_t>(20 + body.size()), 2);
    appendNumber(wire, 0, 4);
    appendNumber(wire, 64, 1);
    appendNumber(wire, protocol, 1);
    appendNumber(wire, 0, 2);
    appendNumber(wire, 0xc0000201, 4);
    appendNumber(wire, 0xc0000202, 4);
    appendWire(wire, body);
    return wire;
}

TEST(QueuedPacket, WalksIPv6ExtensionHeadersAndReadsUdpLiteButNothingItCannotWalk) {
    using Protocol = FlowEndpoints::Protocol;
    const auto hopByHop = std::pair<std::uint8_t, Wire>{IPPROTO_HOPOPTS, optionsHeader(8)};
    const auto destination = std::pair<std::uint8_t, Wire>{IPPROTO_DSTOPTS, optionsHeader(16)};
    struct Case {
        const char* name;
        Wire bytes;
        // Nothing when it is not read.
        std::optional<std::pair<Protocol, bool>> read; // protocol, UDP-Lite
    };
    const Case cases[] = {
        {"TCP after the fixed header", ipv6Packet({}, IPPROTO_TCP), {{Protocol::tcp, false}}},
        {"TCP after a hop-by-hop header", ipv6Packet({hopByHop}, IPPROTO_TCP), {{Protocol::tcp, false}}},
        {"UDP after destination options", ipv6Packet({destination}, IPPROTO_UDP), {{Protocol::udp, false}}},
        {"TCP after four kinds",
         ipv6Packet(
             {hopByHop, {IPPROTO_ROUTING, optionsHeader(24)}, {IPPROTO_FRAGMENT, fragmentHeader(0)}, destination},
             IPPROTO_TCP),
         {{Protocol::tcp, false}}},
        {"TCP after authentication",
         ipv6Packet({{IPPROTO_AH,
                      [] {
                          Wire ah(16);
                          ah[1] = std::byte{2};
                          return ah;
                      }()}},
                    IPPROTO_TCP),
         {{Protocol::tcp, false}}},
        {"UDP-Lite over IPv6", ipv6Packet({hopByHop}, IPPROTO_UDPLITE), {{Protocol::udp, true}}},
        {"UDP-Lite over IPv4", ipv4Packet(IPPROTO_UDPLITE), {{Protocol::udp, true}}},
        {"a later fragment", ipv6Packet({{IPPROTO_FRAGMENT, fragmentHeader(8)}}, IPPROTO_TCP), std::nullopt},
        {"behind ESP", ipv6Packet({{IPPROTO_ESP, Wire(8)}}, IPPROTO_TCP), std::nullopt},
        {"no next header", ipv6Packet({{IPPROTO_NONE, Wire(8)}}, IPPROTO_TCP), std::nullopt},
        {"nine extension headers", ipv6Packet(std::vector(9, hopByHop), IPPROTO_TCP), std::nullopt},
        {"eight extension headers", ipv6Packet(std::vector(8, hopByHop), IPPROTO_TCP), {{Protocol::tcp, false}}},
        {"a header longer than the packet",
         ipv6Packet({{IPPROTO_DSTOPTS,
                      [] {
                          auto h = optionsHeader(8);
                          h[1] = std::byte{200};
                          return h;
                      }()}},
                    IPPROTO_TCP),
         std::nullopt},
        {"ICMP", ipv4Packet(IPPROTO_ICMP), std::nullopt},
        {"SCTP over IPv6", ipv6Packet({destination}, IPPROTO_SCTP), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packet = QueuedPacket::parse(c.bytes, true);
        ASSERT_EQ(packet.has_value(), c.read.has_value());
        if (!packet) continue;
        EXPECT_EQ(packet->flow.protocol, c.read->first);
        EXPECT_EQ(packet->flow.udpLite, c.read->second);
        EXPECT_EQ(packet->flow.localPort, 40000);
        EXPECT_EQ(packet->flow.remotePort, 443);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(packet->payload.data()), packet->payload.size()),
                  "hi");
    }
}

TEST(QueuedPacket, AResetInPlaceOfASegmentBehindExtensionHeadersLeavesThemOut) {
    const auto segment = ipv6Packet({{IPPROTO_DSTOPTS, optionsHeader(16)}}, IPPROTO_TCP, "data");
    const auto reset = QueuedPacket::resetInPlaceOf(segment);
    ASSERT_TRUE(reset);
    ASSERT_EQ(reset->size(), 60u);
    EXPECT_EQ(std::to_integer<int>((*reset)[6]), IPPROTO_TCP);
    const auto parsed = QueuedPacket::parse(*reset, true);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->reset);
    EXPECT_EQ(parsed->flow, QueuedPacket::parse(segment, true)->flow);
    // The TCP checksum over the pseudo-header (addresses, length, protocol) and the segment comes out whole.
    std::uint32_t sum = IPPROTO_TCP + 20;
    for (std::size_t offset = 8; offset < reset->size(); offset += 2)
        sum += std::to_integer<std::uint32_t>((*reset)[offset]) << 8 |
               std::to_integer<std::uint32_t>((*reset)[offset + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    EXPECT_EQ(sum, 0xffffu);
}

// Gives the verdict its tokens' first bytes call for: "B"locked drops, "W"atched is inspected.
class TokenRulesProvider final : public FilterProvider {
public:
    void startFilter(FilterCompletion completion) override { completion(std::nullopt); }
    void stopFilter(FilterStopReason, std::move_only_function<void()> completion) override { completion(); }
    NewFlowVerdict handleNewFlow(const FilterFlow& flow) override {
        calls.push_back(flow);
        const auto names = [](const auto& token, char rule) { return token && token->front() == std::byte(rule); };
        const auto is = [&](char rule) {
            return names(flow.sourceAppAuditToken, rule) || names(flow.sourceProcessAuditToken, rule);
        };
        if (is('B')) return NewFlowVerdict::drop();
        if (is('W')) return NewFlowVerdict::filterData(1, 1);
        return NewFlowVerdict::allow();
    }
    DataVerdict handleInboundData(const FilterFlow&, std::size_t, std::span<const std::byte>) override {
        return DataVerdict::allow();
    }
    DataVerdict handleOutboundData(const FilterFlow&, std::size_t, std::span<const std::byte>) override {
        return DataVerdict::allow();
    }
    DataVerdict handleInboundDataComplete(const FilterFlow&) override { return DataVerdict::allow(); }
    DataVerdict handleOutboundDataComplete(const FilterFlow&) override { return DataVerdict::allow(); }

    std::vector<FilterFlow> calls;
};

TEST(SharedSocketProvider, AFlowIsRefusedIfAnyHolderOfItsSocketIsBlockedAndWatchedIfAnyIsWatched) {
    const auto token = [](char rule) { return std::vector<std::byte>{std::byte(rule)}; };
    using Kind = NewFlowVerdict::Kind;
    struct Case {
        const char* name;
        char sender;
        std::vector<char> sharers;
        Kind verdict;
    };
    const Case cases[] = {
        {"an open app alone", 'o', {}, Kind::allow},
        {"an open app's socket shared with a blocked one", 'o', {'o', 'B'}, Kind::drop},
        {"a blocked app's socket shared with an open one", 'B', {'o'}, Kind::drop},
        {"shared with a watched app", 'o', {'W'}, Kind::filterData},
        {"a watched app's shared with a blocked one", 'W', {'B'}, Kind::drop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenRulesProvider rules;
        SharedSocketProvider provider(rules);
        std::vector<std::vector<std::byte>> sharers;
        for (const char sharer : c.sharers) sharers.push_back(token(sharer));
        provider.setSharers(std::move(sharers));
        const FilterFlow flow{.sourceAppAuditToken = token(c.sender), .sourceProcessAuditToken = token(c.sender)};
        EXPECT_EQ(provider.handleNewFlow(flow).kind, c.verdict);
        // Each sharer is judged beside the process the flow is named by.
        for (const auto& call : rules.calls) EXPECT_EQ(call.sourceProcessAuditToken, token(c.sender));
        // The sharers belong to that flow alone.
        EXPECT_EQ(provider.handleNewFlow(flow).kind, c.sender == 'B'   ? Kind::drop
                                                     : c.sender == 'W' ? Kind::filterData
                                                                       : Kind::allow);
    }
}

std::string bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    ::close(fd);
    return up ? "" : std::string("loopback: ") + std::strerror(errno);
}

// Connects to a listener of this process on 127.0.0.1:`port`; the errno of a failed connect, 0 when it opened.
// With `reply`, the listener then sends it, and the result is the errno of the client's read (0 when it read).
int connectTo(std::uint16_t port, std::string_view reply = {}) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(server, 4);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A refusal arrives at once; the limit only guards against a verdict that never comes.
    const timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    int result = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
    if (result == 0 && !reply.empty()) {
        const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        (void)!::write(accepted, reply.data(), reply.size());
        char buffer[16];
        result = ::read(client, buffer, sizeof(buffer)) > 0 ? 0 : errno;
        ::close(accepted);
    }
    ::close(client);
    ::close(server);
    return result;
}

int tablesNamed(std::string_view name) {
    FILE* listing = ::popen("/usr/sbin/nft list tables 2>/dev/null", "r");
    if (!listing) return -1;
    int count = 0;
    char line[256];
    while (std::fgets(line, sizeof(line), listing))
        count += std::string_view(line).find(name) != std::string_view::npos;
    ::pclose(listing);
    return count;
}

// The tokens of the processes holding the flow's socket, as the filter program finds them.
QueueNetFilter::Source sourceOfSocket(SocketProcesses& processes, const FlowEndpoints& flow) {
    const auto socket = socketOfFlow(flow);
    if (!socket) return {};
    QueueNetFilter::Source source;
    const auto holders = processes.processesOf(socket->inode);
    if (!holders) return {.undetermined = true};
    for (const auto& holder : *holders) {
        const auto bytes = holder.bytes();
        std::vector<std::byte> token(bytes.begin(), bytes.end());
        if (source.token) source.sharers.push_back(std::move(token));
        else source.token = std::move(token);
    }
    return source;
}

// Runs in a child of its own network namespace, so the machine's traffic never meets the filter under test;
// its findings come back as one line.
std::string liveRun() {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("skip: no network namespace: ") + std::strerror(errno);
    if (auto failed = bringLoopbackUp(); !failed.empty()) return "skip: " + failed;
    RecordingProvider provider;
    SocketProcesses processes;
    QueueNetFilter filter(
        {.sourceToken = [&processes](const FlowEndpoints& flow) { return sourceOfSocket(processes, flow); }});
    filter.apply({{{NetworkEndpoint{"127.0.0.1", 7001, 32}, FilterAction::drop}}, FilterAction::filterData},
                 [](std::optional<FilterError>) {});
    // A table left by a run that died is replaced, not doubled.
    (void)FilterTableLive::install(FilterTable::defaultQueue);
    if (auto error = filter.begin(provider)) return "skip: the kernel takes no queue here: " + error->description;
    std::string result = "tables " + std::to_string(tablesNamed(FilterTable::name));
    result += " refused " + std::string(std::strerror(connectTo(7001)));
    result += " opened " + std::string(std::strerror(connectTo(7002)));
    {
        const std::scoped_lock lock(provider.mutex);
        result += " flows " + std::to_string(provider.flows.size());
        if (!provider.flows.empty())
            result += provider.flows.front() == ::getpid() ? " of this process" : " of another";
    }
    provider.cutOnInboundData = true;
    result += " cut " + std::string(std::strerror(connectTo(7003, "data")));
    filter.end();
    result += " after " + std::to_string(tablesNamed(FilterTable::name));
    return result;
}

// A listener on 127.0.0.1:`port` and a client whose connection to it is started, not awaited.
struct PendingConnection {
    int server = -1;
    int client = -1;

    explicit PendingConnection(std::uint16_t port) {
        server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(server, 4);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    ~PendingConnection() {
        ::close(client);
        ::close(server);
    }
    // Whether the connection opened within `limit`.
    [[nodiscard]] bool opened(int limit) const {
        pollfd ready{client, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        return ::poll(&ready, 1, limit) == 1 && ::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
               error == 0;
    }
};

// One source thread held up by a flow whose app takes long to work out (as an executable of a hostile user's
// that is large and new would), and room for one more look-up: the reader goes on deciding, and a blocked
// app's flow that finds no room is refused rather than let through as an unknown app's.
std::string slowSourceRun() {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("skip: no network namespace: ") + std::strerror(errno);
    if (auto failed = bringLoopbackUp(); !failed.empty()) return "skip: " + failed;
    RecordingProvider provider;
    SocketProcesses processes;
    std::promise<void> entered, release;
    const auto released = release.get_future().share();
    QueueNetFilter filter({.sourceToken =
                               [&](const FlowEndpoints& flow) {
                                   if (flow.remotePort == 7010) {
                                       entered.set_value();
                                       // A guard against a test that never releases it, not a delay.
                                       (void)released.wait_for(std::chrono::seconds(10));
                                   }
                                   return sourceOfSocket(processes, flow);
                               },
                           .sourceThreads = 1,
                           .pendingSources = 1});
    filter.apply({{}, FilterAction::filterData}, [](std::optional<FilterError>) {});
    if (auto error = filter.begin(provider)) return "skip: the kernel takes no queue here: " + error->description;
    const PendingConnection slow(7010);
    if (entered.get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "never looked up";
    const PendingConnection waiting(7011);
    provider.blockedPid = ::getpid();
    std::string result = "blocked app's " + std::string(std::strerror(connectTo(7012)));
    result += slow.opened(0) || waiting.opened(0) ? " held ones opened" : " while held";
    provider.blockedPid = 0;
    release.set_value();
    result += slow.opened(5000) && waiting.opened(5000) ? ", then both opened" : ", then not both";
    filter.end();
    const std::scoped_lock lock(provider.mutex);
    result += " flows";
    for (const auto pid : provider.flows) result += pid == ::getpid() ? " this" : pid == 0 ? " unnamed" : " other";
    return result;
}

// Runs `run` in a child (it enters a network namespace of its own) and gives back its one line.
std::string inChild(std::string (*run)()) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        const auto line = run();
        (void)!::write(pipe[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string line;
    char buffer[512];
    pollfd ready{pipe[0], POLLIN, 0};
    // A guard against a filter that froze, not a delay: the child answers as soon as it is done.
    while (::poll(&ready, 1, 20'000) == 1) {
        const auto length = ::read(pipe[0], buffer, sizeof(buffer));
        if (length <= 0) break;
        line.append(buffer, static_cast<std::size_t>(length));
    }
    ::close(pipe[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return line;
}

TEST(QueueNetFilter, AFlowWhoseAppIsSlowToWorkOutStallsNoOtherAndAFloodOfLookUpsLetsNoBlockedAppThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace and a packet queue need root";
    const auto line = inChild(&slowSourceRun);
    if (line.starts_with("skip: ")) GTEST_SKIP() << line.substr(6);
    EXPECT_EQ(line, "blocked app's Connection refused while held, then both opened flows this this");
}

TEST(SourceLanes, AUsersFloodOfLookUpsNeitherDelaysNorCrowdsOutAnotherUsers) {
    SourceLanes lanes(6, 3);
    const auto request = [](std::uint64_t ticket) { return SourceLanes::Request{.ticket = ticket}; };
    for (std::uint64_t ticket = 1; ticket <= 4; ++ticket) EXPECT_EQ(lanes.push(65534, request(ticket)), ticket <= 3);
    EXPECT_TRUE(lanes.push(1000, request(10)));
    EXPECT_TRUE(lanes.push(std::nullopt, request(20)));
    EXPECT_TRUE(lanes.push(1000, request(11)));
    // Full in all: even a lane with room takes no more.
    EXPECT_FALSE(lanes.push(1000, request(12)));
    std::vector<std::uint64_t> order;
    while (const auto next = lanes.pop()) order.push_back(next->ticket);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 10, 20, 2, 11, 3}));
    EXPECT_TRUE(lanes.empty());
    EXPECT_TRUE(lanes.push(65534, request(5)));
}

TEST(QueueNetFilter, DecidesLiveFlowsAndLeavesNoTableBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace and a packet queue need root";
    const auto line = inChild(&liveRun);
    if (line.starts_with("skip: ")) GTEST_SKIP() << line.substr(6);
    EXPECT_EQ(line,
              "tables 1 refused Connection refused opened Success flows 1 of this process cut Connection reset by "
              "peer after 0");
}

} // namespace
} // namespace mirelund::platform
