#pragma once

// Which socket of this machine has given ends, and which user owns it, asked of the kernel's socket
// diagnostics (netlink sock_diag) by exact look-up. Only sockets of the caller's network namespace are found;
// any user may ask. The owner is the user who made the socket (its uid then), whoever holds it now. Failures
// say which step failed: no such socket is "no socket", anything else names the call and errno. Each thread
// keeps a netlink socket of its own for its look-ups, so it is safe from any thread and never waits on
// another caller; the kernel answers at once, and a look-up gives up after a second if it does not.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace mirelund::platform {

// The ends as the kernel matches them: `source` is the socket's own end for TCP; a UDP socket is matched as
// the receiver of a datagram from `source`. Addresses are in network order, an IPv4 one in the first four
// bytes; ports in host order.
struct InetSocketEnds {
    enum class Family { v4, v6 };
    enum class Protocol { tcp, udp, udpLite };

    Family family = Family::v4;
    Protocol protocol = Protocol::tcp;
    std::array<std::uint8_t, 16> source{};
    std::uint16_t sourcePort = 0;
    std::array<std::uint8_t, 16> destination{};
    std::uint16_t destinationPort = 0;

    bool operator==(const InetSocketEnds&) const = default;
};

struct InetSocketOwner {
    std::uint64_t inode = 0;
    uid_t uid = 0;

    bool operator==(const InetSocketOwner&) const = default;
};

[[nodiscard]] std::expected<InetSocketOwner, std::string> inetSocketOwner(const InetSocketEnds& ends);

} // namespace mirelund::platform
