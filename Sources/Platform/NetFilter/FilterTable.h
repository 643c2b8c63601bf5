#pragma once

// The nftables table the live filter installs, as data: one table of the inet family, "mirelund-filter", that
// sends the first packet of every new outbound flow, of whatever protocol (the filter refuses those it cannot
// judge while app rules are in force), and the later packets of flows still under
// inspection, to one NFQUEUE, and DNS answers coming in so that the name cache fills. It touches no other table
// and no packet it does not queue.
//
// A flow's fate lives in three bits of its conntrack mark (`markMask`): inspect, inspect outbound, allow or
// drop. The filter gives a verdict of "repeat" with the packet mark carrying one of them; the packet then runs
// through the chain again, where the first rules copy those bits into the conntrack mark, clear them from the
// packet mark and let the packet go or refuse it. A flow marked allow or drop never reaches user space again;
// one marked inspect keeps being queued in both directions, one marked inspect outbound only going out, except
// for segments that carry no data and neither open nor end the flow (a handshake's last ACK, bare
// acknowledgements), which the filter would only pass: those of the usual header sizes go unqueued, sparing
// each such flow a round trip through user space. Every queue rule bypasses when no program listens, so a filter that
// dies or stops leaves traffic flowing, and the queued rules never match a packet that carries our bits, so a
// repeated packet is never queued twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

struct FilterTableRule {
    enum class Hook { output, input };
    enum class Direction { original, reply };
    enum class Action { accept, drop, rejectWithReset, rejectAsProhibited, queue };

    Hook hook = Hook::output;
    // A TCP segment that carries no data and neither opens nor ends its flow (no SYN, FIN or RST), of IP
    // version `ipVersion` with no IP options or IPv6 extension headers and a TCP header of `headerWords`
    // 32-bit words: its length is then known from the two.
    struct EmptySegment {
        int ipVersion = 4;
        std::uint8_t headerWords = 5;

        bool operator==(const EmptySegment&) const = default;
    };

    // Matches: the packet mark's bits, the flow's mark bits, the transport protocol and source port, a TCP
    // packet's reset flag (set or clear), a new flow, the packet's direction within its flow, an empty segment.
    std::optional<std::uint32_t> packetMark;
    std::optional<std::uint32_t> flowMark;
    std::optional<std::uint8_t> protocol;
    std::optional<std::uint16_t> sourcePort;
    std::optional<bool> reset;
    bool newFlow = false;
    std::optional<Direction> direction;
    std::optional<EmptySegment> emptySegment;
    // When set, the flow's mark bits become this and the packet's are cleared before the action.
    std::optional<std::uint32_t> setFlowMark;
    Action action = Action::accept;
};

struct FilterTable {
    static constexpr std::string_view name = "mirelund-filter";
    static constexpr std::string_view outputChain = "flows-out";
    static constexpr std::string_view inputChain = "flows-in";
    // After the break-cut table's chains (priority filter), so a cut packet is refused before it is queued.
    static constexpr int priority = 10;
    static constexpr std::uint16_t defaultQueue = 7411;

    static constexpr std::uint32_t markMask = 0x70000000;
    static constexpr std::uint32_t inspectMark = 0x20000000;
    static constexpr std::uint32_t outboundMark = 0x30000000;
    static constexpr std::uint32_t allowMark = 0x40000000;
    static constexpr std::uint32_t dropMark = 0x60000000;

    // The rules of both chains, output chain first, each chain in order.
    [[nodiscard]] static std::vector<FilterTableRule> rules();
    // The table as an nft script that replaces one already there; for logs and review: the live form builds
    // the same objects through netlink, since some kernels offer the queue only as a compat target.
    [[nodiscard]] static std::string script(std::uint16_t queue);
    [[nodiscard]] static std::string describe(const FilterTableRule& rule, std::uint16_t queue);
};

} // namespace mirelund::platform
