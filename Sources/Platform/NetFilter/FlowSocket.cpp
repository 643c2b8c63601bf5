#include "Platform/NetFilter/FlowSocket.h"

#include "Platform/SocketDiag/InetSocketOwner.h"

#include <algorithm>
#include <cstring>

namespace mirelund::platform {
namespace {

bool isMappedV4(const IpAddress& address) {
    return std::all_of(address.bytes.begin(), address.bytes.begin() + 10, [](auto b) { return b == 0; }) &&
           address.bytes[10] == 0xff && address.bytes[11] == 0xff;
}

std::array<std::uint8_t, 16> placed(const IpAddress& address, bool v4) {
    std::array<std::uint8_t, 16> bytes{};
    if (v4) std::memcpy(bytes.data(), address.bytes.data() + 12, 4);
    else std::memcpy(bytes.data(), address.bytes.data(), 16);
    return bytes;
}

} // namespace

std::expected<FlowSocket, std::string> socketOfFlow(const FlowEndpoints& flow) {
    const bool v4 = isMappedV4(flow.localAddress) && isMappedV4(flow.remoteAddress);
    const bool tcp = flow.protocol == FlowEndpoints::Protocol::tcp;
    using Protocol = InetSocketEnds::Protocol;
    // The kernel finds a TCP socket by its own end as the source, but a UDP socket as the receiver of a
    // datagram from the source, so for UDP the two ends trade places.
    const auto& source = tcp ? flow.localAddress : flow.remoteAddress;
    const auto& destination = tcp ? flow.remoteAddress : flow.localAddress;
    const auto owner = inetSocketOwner({
        .family = v4 ? InetSocketEnds::Family::v4 : InetSocketEnds::Family::v6,
        .protocol = tcp            ? Protocol::tcp
                    : flow.udpLite ? Protocol::udpLite
                                   : Protocol::udp,
        .source = placed(source, v4),
        .sourcePort = tcp ? flow.localPort : flow.remotePort,
        .destination = placed(destination, v4),
        .destinationPort = tcp ? flow.remotePort : flow.localPort,
    });
    if (!owner) return std::unexpected(owner.error());
    return FlowSocket{owner->inode, owner->uid};
}

} // namespace mirelund::platform
