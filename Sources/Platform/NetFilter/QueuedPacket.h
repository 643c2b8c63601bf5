#pragma once

// A packet the kernel queued to the filter, read from its IP header on: the flow it belongs to, seen from this
// machine (local end first, whichever way the packet travels), whether this machine sent it, its TCP flags and
// its transport payload. Only IPv4 and IPv6 with TCP, UDP or UDP-Lite are read, IPv6's extension headers
// walked (hop-by-hop, routing, fragment, destination options, authentication; at most eight); anything else,
// a fragment after the first, and lengths that overrun the bytes given, give nothing. The payload points into
// the bytes given.

#include "Platform/NetFilter/FlowSocket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mirelund::platform {

struct QueuedPacket {
    FlowEndpoints flow;
    bool outbound = true;
    bool synchronize = false; // SYN
    bool acknowledge = false; // ACK
    bool finish = false;      // FIN
    bool reset = false;       // RST
    // TCP: the sequence number of the segment's first byte (its SYN, when it carries one).
    std::uint32_t sequence = 0;
    std::span<const std::byte> payload;

    // `outbound` says which hook the packet was queued at: output (sent here) or input (received here).
    [[nodiscard]] static std::optional<QueuedPacket> parse(std::span<const std::byte> bytes, bool outbound);
    // A TCP segment turned into a reset from its sender, in place of its data: same addresses, ports, sequence
    // and acknowledgement numbers, no options, no payload, checksums made anew. Its receiver takes it when the
    // segment came in order, which is how a flow cut on data coming in reaches the app that waits for it.
    // Nothing for what `parse` does not read as TCP.
    [[nodiscard]] static std::optional<std::vector<std::byte>> resetInPlaceOf(std::span<const std::byte> bytes);
};

} // namespace mirelund::platform
