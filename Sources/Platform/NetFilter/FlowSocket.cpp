#include "Platform/NetFilter/FlowSocket.h"

#include "Platform/Runtime/UniqueFd.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace mirelund::platform {
namespace {

bool isMappedV4(const IpAddress& address) {
    return std::all_of(address.bytes.begin(), address.bytes.begin() + 10, [](auto b) { return b == 0; }) &&
           address.bytes[10] == 0xff && address.bytes[11] == 0xff;
}

void place(const IpAddress& address, bool v4, __be32 (&words)[4]) {
    std::memset(words, 0, sizeof(words));
    if (v4) std::memcpy(words, address.bytes.data() + 12, 4);
    else std::memcpy(words, address.bytes.data(), 16);
}

std::string failed(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// One diagnostics socket per thread, kept open: opening one costs more than the look-up itself.
int diagnosticsSocket() {
    thread_local UniqueFd socket;
    if (!socket) {
        socket = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (!socket) return -1;
        // The kernel answers at once; the bound only guards against one that never does.
        const timeval limit{1, 0};
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    return socket.get();
}

std::uint32_t nextSequence() {
    thread_local std::uint32_t sequence = 0;
    return ++sequence;
}

} // namespace

std::expected<FlowSocket, std::string> socketOfFlow(const FlowEndpoints& flow) {
    const int netlink = diagnosticsSocket();
    if (netlink < 0) return std::unexpected(failed("socket"));

    const bool v4 = isMappedV4(flow.localAddress) && isMappedV4(flow.remoteAddress);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = nextSequence();
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = flow.protocol == FlowEndpoints::Protocol::tcp ? IPPROTO_TCP : IPPROTO_UDP;
    message.request.idiag_states = ~0u;
    // The kernel finds a TCP socket by its own end as the source, but a UDP socket as the receiver of a
    // datagram from the source, so for UDP the two ends trade places.
    const bool tcp = flow.protocol == FlowEndpoints::Protocol::tcp;
    message.request.id.idiag_sport = htons(tcp ? flow.localPort : flow.remotePort);
    message.request.id.idiag_dport = htons(tcp ? flow.remotePort : flow.localPort);
    place(tcp ? flow.localAddress : flow.remoteAddress, v4, message.request.id.idiag_src);
    place(tcp ? flow.remoteAddress : flow.localAddress, v4, message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
        return std::unexpected(failed("sendto"));

    alignas(nlmsghdr) std::array<char, 8192> reply{};
    // An answer to an earlier look-up that timed out may still come first: only this one's counts.
    for (;;) {
        const auto length = ::recv(netlink, reply.data(), reply.size(), 0);
        if (length < 0) return std::unexpected(failed("recv"));
        auto remaining = static_cast<unsigned int>(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(reply.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != message.header.nlmsg_seq) continue;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                if (error->error == -ENOENT) return std::unexpected(std::string("no socket"));
                errno = -error->error;
                return std::unexpected(failed("sock_diag"));
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::unexpected(std::string("no socket"));
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            return FlowSocket{socket->idiag_inode, socket->idiag_uid};
        }
    }
}

} // namespace mirelund::platform
