/*
 * Reads raw IPv4 and IPv6 packets into flows with a TCP or UDP payload, and builds a TCP reset out
 * of a TCP segment. Both jobs rest on one walk over the IP headers that finds where the transport
 * header starts and where the packet ends. The byte readers check no bounds, so that walk, and the
 * size tests made on its result, have to come before a field is read. The reset builder runs the
 * parser first for those tests, then walks the same bytes again for the offsets. No state is kept
 * between calls.
 */
#include "Platform/NetFilter/QueuedPacket.h"

#include <netinet/in.h>

#include <array>

namespace mirelund::platform {
namespace {

std::uint8_t byteAt(std::span<const std::byte> bytes, std::size_t offset) {
    return std::to_integer<std::uint8_t>(bytes[offset]);
}

// Network byte order, high byte first: the bytes 01 bb give 0x01bb, port 443.
std::uint16_t wordAt(std::span<const std::byte> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(byteAt(bytes, offset) << 8 | byteAt(bytes, offset + 1));
}

template <std::size_t N>
IpAddress addressAt(std::span<const std::byte> bytes, std::size_t offset) {
    std::array<std::uint8_t, N> raw{};
    for (std::size_t index = 0; index < N; ++index) raw[index] = byteAt(bytes, offset + index);
    if constexpr (N == 4) return IpAddress::v4(raw);
    else return IpAddress::v6(raw);
}

void putWord(std::vector<std::byte>& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = std::byte(value >> 8);
    bytes[offset + 1] = std::byte(value & 0xff);
}

// The ones' complement sum of 16-bit words, folded.
std::uint32_t sumWords(std::span<const std::byte> bytes, std::uint32_t sum = 0) {
    for (std::size_t offset = 0; offset + 1 < bytes.size(); offset += 2) sum += wordAt(bytes, offset);
    // An odd last byte counts as the high half of a word padded with zero, as the Internet
    // checksum asks.
    if (bytes.size() % 2 != 0) sum += static_cast<std::uint32_t>(byteAt(bytes, bytes.size() - 1)) << 8;
    return sum;
}

// Folding repeats because adding the carry can carry again: 0x2fffe becomes 0x10000, then 1, and
// its complement 0xfffe is returned.
std::uint16_t checksum(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

// Where a packet's transport header lies. IPv6 extension headers are walked, at most `kMostExtensionHeaders` of
// them; one that cannot be walked (ESP, no next header, an unknown one, a later fragment) leaves nothing.
struct Layout {
    int version = 0;
    // Offsets count from the start of the IP header; the transport part runs from `transport` up
    // to but not including `end`.
    std::size_t transport = 0;
    std::size_t end = 0;
    std::uint8_t protocol = 0;
    IpAddress source;
    IpAddress destination;
};

constexpr std::size_t kMostExtensionHeaders = 8;

// On success `transport` <= `end` <= `bytes.size()` holds, so callers may cut that range out
// unchecked. `protocol` may still be one the parser does not read; the range may also be too short
// for its header.
std::optional<Layout> layoutOf(std::span<const std::byte> bytes) {
    if (bytes.empty()) return std::nullopt;
    Layout layout;
    layout.version = byteAt(bytes, 0) >> 4;
    if (layout.version == 4) {
        if (bytes.size() < 20) return std::nullopt;
        // The low four bits count the header in 32-bit words: 5 gives 20 bytes, 15 gives 60.
        // Values below 5 are refused further down, since they would place the transport header
        // inside the fixed fields.
        layout.transport = static_cast<std::size_t>(byteAt(bytes, 0) & 0x0f) * 4;
        layout.end = wordAt(bytes, 2);
        // A fragment after the first carries no transport header.
        if ((wordAt(bytes, 6) & 0x1fff) != 0) return std::nullopt;
        layout.protocol = byteAt(bytes, 9);
        if (layout.transport < 20) return std::nullopt;
        layout.source = addressAt<4>(bytes, 12);
        layout.destination = addressAt<4>(bytes, 16);
    } else if (layout.version == 6) {
        if (bytes.size() < 40) return std::nullopt;
        layout.transport = 40;
        // The IPv6 length field leaves out the fixed 40-byte header, whereas the IPv4 total length
        // read above includes its own.
        layout.end = 40 + static_cast<std::size_t>(wordAt(bytes, 4));
        layout.protocol = byteAt(bytes, 6);
        layout.source = addressAt<16>(bytes, 8);
        layout.destination = addressAt<16>(bytes, 24);
    } else {
        return std::nullopt;
    }
    // A segmentation-offloaded packet may say 0 for its length; the bytes given are then the whole of it.
    if (layout.end == 0 || layout.end > bytes.size()) layout.end = bytes.size();
    // Without this, `end - transport` in `parse` would wrap around to a huge length.
    if (layout.end < layout.transport) return std::nullopt;
    if (layout.version == 4) return layout;
    // Each round steps over one extension header, whose first byte names the protocol of what
    // follows. The loop ends at the first protocol that is not one of the cases; an unknown one is
    // returned as it is, for `parse` to turn down.
    for (std::size_t walked = 0;; ++walked) {
        std::size_t length = 0;
        switch (layout.protocol) {
        case IPPROTO_HOPOPTS:
        case IPPROTO_ROUTING:
        case IPPROTO_DSTOPTS:
            if (layout.transport + 2 > layout.end) return std::nullopt;
            // The length byte counts 8-byte units beyond the first: 0 means 8 bytes, 2 means 24.
            length = (static_cast<std::size_t>(byteAt(bytes, layout.transport + 1)) + 1) * 8;
            break;
        case IPPROTO_FRAGMENT:
            if (layout.transport + 8 > layout.end) return std::nullopt;
            // The upper 13 bits are the fragment offset. Zero is the first fragment, which still
            // carries the transport header, so the flag in the lowest bit is masked off and does
            // not matter.
            if ((wordAt(bytes, layout.transport + 2) & 0xfff8) != 0) return std::nullopt;
            length = 8;
            break;
        case IPPROTO_AH:
            if (layout.transport + 2 > layout.end) return std::nullopt;
            // The authentication header counts in 4-byte units, less two: a value of 4 means 24
            // bytes.
            length = (static_cast<std::size_t>(byteAt(bytes, layout.transport + 1)) + 2) * 4;
            break;
        default: return layout;
        }
        // Tested before stepping, so eight headers are walked and a ninth gives nothing, and
        // `transport` never passes `end`.
        if (walked == kMostExtensionHeaders || layout.transport + length > layout.end) return std::nullopt;
        layout.protocol = byteAt(bytes, layout.transport);
        layout.transport += length;
    }
}

} // namespace

std::optional<std::vector<std::byte>> QueuedPacket::resetInPlaceOf(std::span<const std::byte> bytes) {
    const auto packet = parse(bytes, true);
    // The direction passed here has no effect on the reset, as only success and the protocol are
    // used. Success also proves that `layoutOf` finds a layout for these bytes and that 20 bytes
    // of TCP header are there to copy.
    if (!packet || packet->flow.protocol != FlowEndpoints::Protocol::tcp) return std::nullopt;
    const auto layout = layoutOf(bytes);
    const bool v4 = layout->version == 4;
    // IPv6 extension headers are left out: the reset needs none of them.
    const std::size_t ipLength = v4 ? layout->transport : 40;
    constexpr std::size_t kTcpLength = 20;
    // The IP header is copied as it stands, IPv4 options included, so the addresses need no
    // rewriting; the fields that depend on length or protocol are set below.
    std::vector<std::byte> reset(bytes.begin(), bytes.begin() + static_cast<long>(ipLength));
    reset.insert(reset.end(), bytes.begin() + static_cast<long>(layout->transport),
                 bytes.begin() + static_cast<long>(layout->transport + kTcpLength));
    const auto tcp = ipLength;
    // The upper four bits are the header length in 32-bit words, 5 for 20 bytes.
    reset[tcp + 12] = std::byte{0x50}; // no options
    reset[tcp + 13] = std::byte{0x14}; // RST, ACK
    putWord(reset, tcp + 14, 0);       // window
    putWord(reset, tcp + 16, 0);       // checksum, computed below
    putWord(reset, tcp + 18, 0);       // urgent pointer
    // The pseudo header's protocol and TCP length, 6 + 20 = 26, start the sum; the addresses are
    // added below.
    std::uint32_t pseudo = IPPROTO_TCP + kTcpLength;
    if (v4) {
        putWord(reset, 2, static_cast<std::uint16_t>(ipLength + kTcpLength));
        // The checksum field has to be zero while the header is summed, or the old value would
        // enter the new one.
        putWord(reset, 10, 0);
        putWord(reset, 10, checksum(sumWords(std::span(reset).first(ipLength))));
        pseudo = sumWords(std::span(reset).subspan(12, 8), pseudo);
    } else {
        putWord(reset, 4, kTcpLength);
        // The copied header may still name an extension header that was left out.
        reset[6] = std::byte{IPPROTO_TCP};
        pseudo = sumWords(std::span(reset).subspan(8, 32), pseudo);
    }
    putWord(reset, tcp + 16, checksum(sumWords(std::span(reset).subspan(tcp, kTcpLength), pseudo)));
    return reset;
}

// Ports are read only after the size test of their protocol, which covers the first four bytes
// they share.
std::optional<QueuedPacket> QueuedPacket::parse(std::span<const std::byte> bytes, bool outbound) {
    const auto layout = layoutOf(bytes);
    if (!layout) return std::nullopt;
    const auto transport = bytes.subspan(layout->transport, layout->end - layout->transport);
    const auto protocol = layout->protocol;
    const auto& source = layout->source;
    const auto& destination = layout->destination;

    QueuedPacket packet;
    packet.outbound = outbound;
    std::size_t payloadOffset = 0;
    if (protocol == IPPROTO_TCP) {
        if (transport.size() < 20) return std::nullopt;
        // The upper four bits give the TCP header length in 32-bit words, so options are skipped:
        // 8 means the payload starts at byte 32.
        payloadOffset = static_cast<std::size_t>(byteAt(transport, 12) >> 4) * 4;
        if (payloadOffset < 20 || payloadOffset > transport.size()) return std::nullopt;
        const auto flags = byteAt(transport, 13);
        packet.finish = flags & 0x01;
        packet.synchronize = flags & 0x02;
        packet.reset = flags & 0x04;
        packet.acknowledge = flags & 0x10;
        packet.sequence = static_cast<std::uint32_t>(wordAt(transport, 4)) << 16 | wordAt(transport, 6);
        packet.flow.protocol = FlowEndpoints::Protocol::tcp;
    } else if (protocol == IPPROTO_UDP || protocol == IPPROTO_UDPLITE) {
        if (transport.size() < 8) return std::nullopt;
        payloadOffset = 8;
        packet.flow.protocol = FlowEndpoints::Protocol::udp;
        packet.flow.udpLite = protocol == IPPROTO_UDPLITE;
    } else {
        return std::nullopt;
    }
    const auto sourcePort = wordAt(transport, 0);
    const auto destinationPort = wordAt(transport, 2);
    packet.flow.localAddress = outbound ? source : destination;
    packet.flow.localPort = outbound ? sourcePort : destinationPort;
    packet.flow.remoteAddress = outbound ? destination : source;
    packet.flow.remotePort = outbound ? destinationPort : sourcePort;
    // Ends where the IP length says, so padding behind the packet is not taken for data. It is a
    // view, and the caller's bytes must outlive it.
    packet.payload = transport.subspan(payloadOffset);
    return packet;
}

} // namespace mirelund::platform
