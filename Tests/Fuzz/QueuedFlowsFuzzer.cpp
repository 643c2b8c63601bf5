// Packets as the kernel might queue them, whatever their content: the filter must give every packet it read
// exactly one verdict, and hold nothing back, once the flows waiting for a name or their source have waited
// their time. Source look-ups are answered at once, started or refused in turn; a started one is answered
// after each packet whose timing is odd, oldest first, whether or not its flow still waits.
//
// The input is a series of packets, each one byte of direction and timing (bit 0: sent here; bits 1-7: tenths
// of a second since the one before), two bytes of length, and the packet from its IP header on.

#include "Platform/NetFilter/QueuedFlows.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>

namespace {

using namespace mirelund::platform;

// Drops, allows and watches flows in turn, and passes most data, so that every path is taken.
class TurningProvider final : public FilterProvider {
public:
    void startFilter(FilterCompletion completion) override { completion(std::nullopt); }
    void stopFilter(FilterStopReason, std::move_only_function<void()> completion) override { completion(); }
    NewFlowVerdict handleNewFlow(const FilterFlow&) override {
        switch (turn_++ % 3) {
        case 0: return NewFlowVerdict::drop();
        case 1: return NewFlowVerdict::allow();
        default: return NewFlowVerdict::filterData(64, 64);
        }
    }
    DataVerdict handleInboundData(const FilterFlow&, std::size_t, std::span<const std::byte> bytes) override {
        return data(bytes.size());
    }
    DataVerdict handleOutboundData(const FilterFlow&, std::size_t, std::span<const std::byte> bytes) override {
        return data(bytes.size());
    }
    DataVerdict handleInboundDataComplete(const FilterFlow&) override { return DataVerdict::allow(); }
    DataVerdict handleOutboundDataComplete(const FilterFlow&) override { return DataVerdict::pass(0, 0); }

private:
    DataVerdict data(std::size_t size) {
        if (++turn_ % 7 == 0) return DataVerdict::drop();
        return DataVerdict::pass(size, size % 5 == 0 ? 0 : 64);
    }
    unsigned turn_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TurningProvider provider;
    QueuedFlows::Limits limits;
    limits.flowCapacity = 8;
    limits.heldPacketsPerFlow = 4;
    limits.heldBytesPerFlow = 2048;
    limits.heldBytes = 4096;
    std::deque<std::pair<FlowEndpoints, std::uint64_t>> lookUps;
    QueuedFlows flows(
        provider,
        [&lookUps](const FlowEndpoints& flow, std::uint64_t ticket) {
            using Kind = QueuedFlows::SourceAnswer::Kind;
            switch (ticket % 3) {
            case 0: return QueuedFlows::SourceAnswer{Kind::found, std::vector<std::byte>(32)};
            case 1: lookUps.emplace_back(flow, ticket); return QueuedFlows::SourceAnswer{Kind::started, std::nullopt};
            default: return QueuedFlows::SourceAnswer{Kind::busy, std::nullopt};
            }
        },
        [] { return std::array<unsigned char, 16>{}; }, limits);
    flows.setSettings({{{HostEndpoint{"blocked.example", 0}, FilterAction::drop},
                        {NetworkEndpoint{"10.0.0.0", 53, 8}, FilterAction::allow}},
                       FilterAction::filterData});
    std::map<std::uint32_t, int> verdicts;
    const auto count = [&](const std::vector<PacketVerdict>& given) {
        for (const auto& verdict : given) ++verdicts[verdict.packet];
    };
    std::uint32_t id = 0;
    Duration now{};
    std::size_t offset = 0;
    while (offset + 3 <= size) {
        const auto header = data[offset];
        const std::size_t length = std::size_t{data[offset + 1]} << 8 | data[offset + 2];
        offset += 3;
        const auto bytes =
            std::span(reinterpret_cast<const std::byte*>(data + offset), std::min(length, size - offset));
        offset += bytes.size();
        now += std::chrono::milliseconds(100) * (header >> 1);
        count(flows.expire(now));
        const auto packet = QueuedPacket::parse(bytes, header & 1);
        if (!packet) continue;
        verdicts[++id];
        count(flows.packet(id, *packet, now));
        if ((header >> 1) % 2 == 1 && !lookUps.empty()) {
            const auto [flow, ticket] = lookUps.front();
            lookUps.pop_front();
            count(flows.sourced(flow, ticket, std::vector<std::byte>(32), now));
        }
    }
    count(flows.expire(now + std::chrono::hours(1)));
    // A flow whose name wait ended then waits for its source.
    while (const auto due = flows.nextExpiry()) count(flows.expire(*due));
    for (const auto& [packet, given] : verdicts)
        if (given != 1) std::abort();
    if (flows.heldBytes() != 0 || flows.nextExpiry()) std::abort();
    return 0;
}
