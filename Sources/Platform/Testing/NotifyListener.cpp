/*
 * Binds a datagram socket in the constructor, then hands out one datagram per `receive` with the
 * descriptor attached to it. Failure to set up throws, while failure to receive gives an empty
 * message.
 */
#include "Platform/Testing/NotifyListener.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace mirelund::platform::testing {

NotifyListener::NotifyListener(std::string address)
    : address_(std::move(address)), socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un bound{.sun_family = AF_UNIX};
    // The kernel takes an abstract name by length, not up to a terminator, so the count must be
    // exact: "@test" gives 2 + 5 = 7 on Linux.
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
    address_.copy(bound.sun_path, sizeof bound.sun_path - 1);
    if (address_.starts_with('@')) {
        bound.sun_path[0] = '\0';
    } else {
        // A path also counts its terminating zero: "/run/n" gives 2 + 6 + 1 = 9.
        ++length;
    }
    const timeval patience{.tv_sec = 5, .tv_usec = 0};
    if (!socket_ || ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&bound), length) != 0 ||
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0) {
        throw std::runtime_error("cannot listen at " + address_ + ": " + std::strerror(errno));
    }
}

NotifyListener::Message NotifyListener::receive() {
    char text[4096];
    iovec part{text, sizeof text};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // Close-on-exec is asked for here because received descriptors do not inherit the sender's
    // flag.
    const auto got = ::recvmsg(socket_.get(), &header, MSG_CMSG_CLOEXEC);
    // A timeout ends here as well, since SO_RCVTIMEO makes recvmsg return -1.
    if (got < 0) return Message{std::string(), UniqueFd()};
    Message message{std::string(text, static_cast<std::size_t>(got)), UniqueFd()};
    for (cmsghdr* attached = CMSG_FIRSTHDR(&header); attached; attached = CMSG_NXTHDR(&header, attached)) {
        if (attached->cmsg_level != SOL_SOCKET || attached->cmsg_type != SCM_RIGHTS) continue;
        int fd = -1;
        // Copied bytewise, because CMSG_DATA need not be aligned for an int.
        std::memcpy(&fd, CMSG_DATA(attached), sizeof fd);
        message.descriptor.reset(fd);
    }
    return message;
}

} // namespace mirelund::platform::testing
