#pragma once

// The socket on this machine that an outbound flow comes from, found by the flow's addresses and ports
// through the kernel's socket diagnostics (netlink sock_diag), with the uid that owns it. Only sockets of the
// caller's network namespace are found. A UDP socket is found whether or not it is connected. Failures say
// which step failed: no such socket is "no socket", anything else names the call and errno. A UDP-Lite flow is
// looked for among UDP-Lite's sockets. Each thread keeps
// a netlink socket of its own for its look-ups, so it is safe from any thread and never waits on another caller.

#include "Platform/NetFilter/IpAddress.h"

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>

namespace mirelund::platform {

struct FlowEndpoints {
    enum class Protocol { tcp, udp };

    Protocol protocol = Protocol::tcp;
    IpAddress localAddress;
    std::uint16_t localPort = 0;
    IpAddress remoteAddress;
    std::uint16_t remotePort = 0;
    // A UDP-Lite flow: datagrams with UDP's ports, judged as UDP's are, but of sockets of their own.
    bool udpLite = false;

    bool operator==(const FlowEndpoints&) const = default;
};

struct FlowSocket {
    std::uint64_t inode = 0;
    uid_t uid = 0;

    bool operator==(const FlowSocket&) const = default;
};

[[nodiscard]] std::expected<FlowSocket, std::string> socketOfFlow(const FlowEndpoints& flow);

} // namespace mirelund::platform
