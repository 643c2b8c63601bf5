/*
 * Builds one exact-match request from the given ends, sends it over the calling thread's netlink
 * socket and reads datagrams until a message carries the request's sequence number. That message
 * becomes either the inode and uid or an error text. The socket and the sequence counter are both
 * per thread, so they need no lock, and the socket outlives a failed look-up, which is why answers
 * must be matched to requests.
 */
#include "Platform/SocketDiag/InetSocketOwner.h"

#include "Platform/Runtime/UniqueFd.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace mirelund::platform {
namespace {

// Reads errno, so it has to run before any other call can change it.
[[nodiscard]] std::string failed(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// Kept open per thread: opening one costs more than the look-up itself.
[[nodiscard]] int diagnosticsSocket() {
    thread_local UniqueFd socket;
    if (!socket) {
        socket = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (!socket) return -1;
        // Bounds a single receive: when it runs out, recv fails and the look-up ends with the
        // "recv" error instead of blocking.
        const timeval limit{1, 0};
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    return socket.get();
}

[[nodiscard]] std::uint32_t nextSequence() {
    thread_local std::uint32_t sequence = 0;
    return ++sequence;
}

} // namespace

std::expected<InetSocketOwner, std::string> inetSocketOwner(const InetSocketEnds& ends) {
    const int netlink = diagnosticsSocket();
    if (netlink < 0) return std::unexpected(failed("socket"));

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up the one socket with these ends rather than listing
    // all that fit.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = nextSequence();
    message.request.sdiag_family = ends.family == InetSocketEnds::Family::v4 ? AF_INET : AF_INET6;
    switch (ends.protocol) {
    case InetSocketEnds::Protocol::tcp: message.request.sdiag_protocol = IPPROTO_TCP; break;
    case InetSocketEnds::Protocol::udp: message.request.sdiag_protocol = IPPROTO_UDP; break;
    case InetSocketEnds::Protocol::udpLite: message.request.sdiag_protocol = IPPROTO_UDPLITE; break;
    }
    message.request.idiag_states = ~0u;
    // Ports cross in network order: 443 (0x01BB) goes out as the bytes 01 BB.
    message.request.id.idiag_sport = htons(ends.sourcePort);
    message.request.id.idiag_dport = htons(ends.destinationPort);
    std::memcpy(message.request.id.idiag_src, ends.source.data(), ends.source.size());
    std::memcpy(message.request.id.idiag_dst, ends.destination.data(), ends.destination.size());
    // Both halves must hold this value for the kernel to skip its cookie check; zeros would be
    // compared as a real cookie.
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
        return std::unexpected(failed("sendto"));

    alignas(nlmsghdr) char reply[8192];
    // An answer to an earlier look-up that timed out may still come first: only this one's counts.
    for (;;) {
        const auto length = ::recv(netlink, reply, sizeof reply, 0);
        if (length < 0) return std::unexpected(failed("recv"));
        auto remaining = static_cast<unsigned int>(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            // If every message in the datagram is skipped here, the outer loop receives again.
            if (header->nlmsg_seq != message.header.nlmsg_seq) continue;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                if (error->error == -ENOENT) return std::unexpected(std::string("no socket"));
                // Netlink carries errors negated, so -22 becomes errno 22 (EINVAL) for the text.
                errno = -error->error;
                return std::unexpected(failed("sock_diag"));
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::unexpected(std::string("no socket"));
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            return InetSocketOwner{socket->idiag_inode, socket->idiag_uid};
        }
    }
}

} // namespace mirelund::platform
