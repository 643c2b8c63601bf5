// The live filter's own share of a new flow: finding the process behind its socket, and the bookkeeping from the
// first queued packet to the flow's verdict, without the kernel's round trip.

#include "Platform/AppIdentity/SocketProcesses.h"
#include "Platform/NetFilter/FlowSocket.h"
#include "Platform/NetFilter/QueuedFlows.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <string_view>
#include <vector>

namespace mirelund::platform {
namespace {

// A new loopback connection of this process each time, whose socket is then looked up: what the filter does for
// each new flow of an app while app rules are in force.
void BM_ProcessOfANewSocket(benchmark::State& state) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(server, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(server, 64);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    SocketProcesses processes;
    for (auto _ : state) {
        state.PauseTiming();
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        struct stat status {};
        ::fstat(client, &status);
        state.ResumeTiming();
        benchmark::DoNotOptimize(processes.processOf(status.st_ino));
        state.PauseTiming();
        ::close(accepted);
        ::close(client);
        state.ResumeTiming();
    }
    ::close(server);
}
BENCHMARK(BM_ProcessOfANewSocket)->Unit(benchmark::kMicrosecond);

class AllowingProvider final : public FilterProvider {
public:
    void startFilter(FilterCompletion completion) override { completion(std::nullopt); }
    void stopFilter(FilterStopReason, std::move_only_function<void()> completion) override { completion(); }
    NewFlowVerdict handleNewFlow(const FilterFlow&) override { return NewFlowVerdict::allow(); }
    DataVerdict handleInboundData(const FilterFlow&, std::size_t, std::span<const std::byte>) override {
        return DataVerdict::allow();
    }
    DataVerdict handleOutboundData(const FilterFlow&, std::size_t, std::span<const std::byte>) override {
        return DataVerdict::allow();
    }
    DataVerdict handleInboundDataComplete(const FilterFlow&) override { return DataVerdict::allow(); }
    DataVerdict handleOutboundDataComplete(const FilterFlow&) override { return DataVerdict::allow(); }
};

// One SYN and a first request per flow, each to another port, under 1000 host drop rules and a default that
// hands the flow to the provider (as while apps are blocked); a DNS answer seen before names the address, and
// the request's Host, which decides while host rules are in force, names the same site.
void BM_NewFlowDecided(benchmark::State& state) {
    AllowingProvider provider;
    QueuedFlows flows(
        provider, [](const FlowEndpoints&) { return std::optional(std::vector<std::byte>(32)); },
        [] { return std::array<unsigned char, 16>{}; });
    FilterSettings settings{{}, FilterAction::filterData};
    for (int index = 0; index < 1000; ++index)
        settings.rules.push_back({HostEndpoint{"site" + std::to_string(index) + ".example", 0}, FilterAction::drop});
    flows.setSettings(settings);
    const std::uint8_t remote[4] = {192, 0, 2, 7};
    const std::uint8_t local[4] = {10, 0, 0, 2};
    QueuedPacket packet;
    packet.flow.remoteAddress = IpAddress::v4(remote);
    packet.flow.localAddress = IpAddress::v4(local);
    packet.flow.remotePort = 443;
    packet.synchronize = true;
    // An answer for "www.allowed.example": 192.0.2.7, seen once before the flows.
    std::vector<std::byte> answer;
    for (const int byte : std::initializer_list<int>{
             0x12, 0x34, 0x81, 0x80, 0,   1,   0, 1,   0,   0,    0,    0,   3,   'w', 'w', 'w', 7, 'a',
             'l',  'l',  'o',  'w',  'e', 'd', 7, 'e', 'x', 'a',  'm',  'p', 'l', 'e', 0,   0,   1, 0,
             1,    0xc0, 12,   0,    1,   0,   1, 0,   0,   0x0e, 0x10, 0,   4,   192, 0,   2,   7})
        answer.push_back(std::byte(byte));
    QueuedPacket dns{
        .flow = {FlowEndpoints::Protocol::udp, packet.flow.localAddress, 5353, packet.flow.remoteAddress, 53},
        .outbound = false,
        .payload = answer};
    (void)flows.packet(0, dns, std::chrono::seconds(1));
    const std::string_view request = "GET / HTTP/1.1\r\nHost: www.allowed.example\r\n\r\n";
    const auto requestBytes = std::as_bytes(std::span(request));
    std::uint32_t id = 0;
    std::uint16_t port = 1024;
    for (auto _ : state) {
        packet.flow.localPort = port = static_cast<std::uint16_t>(port == 65535 ? 1024 : port + 1);
        packet.synchronize = true;
        packet.payload = {};
        benchmark::DoNotOptimize(flows.packet(++id, packet, std::chrono::seconds(1)));
        packet.synchronize = false;
        packet.acknowledge = true;
        packet.payload = requestBytes;
        benchmark::DoNotOptimize(flows.packet(++id, packet, std::chrono::seconds(1)));
        packet.acknowledge = false;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewFlowDecided)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirelund::platform
