/*
 * Tells the service manager something over its notification socket and waits until it has been
 * dealt with. An address from the environment or the caller is checked and turned into a socket
 * address by `at`, the only way to a NotifySocket here. `tell` then opens a fresh datagram socket,
 * sends the message, sends a barrier carrying a pipe's write end, and polls the read end. The
 * helpers answer 0 or an errno value, which the callers wrap in a SocketError.
 */
#include "Platform/Services/NotifySocket.h"

#include "Platform/Runtime/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace mirelund::platform {
namespace {

using Clock = std::chrono::steady_clock;

// One datagram to the manager, carrying `descriptor` when there is one; never waits for room to send it.
[[nodiscard]] int sendTo(int socket, const sockaddr_un& address, socklen_t length, std::string_view message,
                         int descriptor) {
    iovec part{const_cast<char*>(message.data()), message.size()};
    msghdr header{};
    header.msg_name = const_cast<sockaddr_un*>(&address);
    header.msg_namelen = length;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Aligned because it is read and written through a cmsghdr pointer, with room for exactly one
    // descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    }
    // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE; MSG_DONTWAIT
    // makes a full queue fail with EAGAIN.
    const auto sent = ::sendmsg(socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return errno;
    return static_cast<std::size_t>(sent) == message.size() ? 0 : EMSGSIZE;
}

// Whether `path` is a socket that only root, or this process's own user, could have made there.
[[nodiscard]] int believedSocket(const char* path) {
    struct stat status {};
    // lstat looks at the name itself, so a symbolic link ends in ENOTSOCK even when it leads to a
    // socket.
    if (::lstat(path, &status) != 0) return errno;
    if (!S_ISSOCK(status.st_mode)) return ENOTSOCK;
    return status.st_uid == 0 || status.st_uid == ::geteuid() ? 0 : EPERM;
}

} // namespace

NotifySocket::NotifySocket(sockaddr_un address, socklen_t length, std::string_view shown)
    : address_(address), length_(length), shown_(shown) {}

std::expected<NotifySocket, SocketError> NotifySocket::at(std::string_view address) {
    const auto refused = [&](int error) {
        return std::unexpected(SocketError{std::string(variable), std::string(address), error});
    };
    // The rest of the structure starts as zeros. Both branches rely on it: for the NUL before an
    // abstract name and for the one that ends a path.
    sockaddr_un socketAddress{.sun_family = AF_UNIX};
    constexpr auto room = sizeof socketAddress.sun_path;
    // A name with a NUL in it would be cut short where the manager's is not.
    if (address.size() < 2 || address.find('\0') != std::string_view::npos) return refused(EINVAL);
    if (address.front() == '@') {
        // An abstract name: a NUL first, then the name, and nothing after it.
        if (address.size() > room) return refused(ENAMETOOLONG);
        address.substr(1).copy(socketAddress.sun_path + 1, room - 1);
        // The length marks where an abstract name ends, so no trailing zero may be counted. "@foo"
        // becomes a NUL and "foo", 4 bytes, the same as the text's own size.
        return NotifySocket(socketAddress, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size()),
                            address);
    }
    if (address.front() != '/') return refused(EINVAL);
    // A path needs one byte more for its closing NUL, hence `>=` here and `+ 1` in the length
    // below. With Linux's 108 bytes, a path may have 107 characters, an abstract address 108 with
    // its '@'.
    if (address.size() >= room) return refused(ENAMETOOLONG);
    address.copy(socketAddress.sun_path, room - 1);
    if (const int error = believedSocket(socketAddress.sun_path); error != 0) return refused(error);
    return NotifySocket(socketAddress, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + 1),
                        address);
}

std::optional<std::expected<NotifySocket, SocketError>> NotifySocket::fromEnvironment() {
    const char* address = std::getenv(variable.data());
    // Unset gives nothing, while a variable set to an empty text goes on to `at` and comes back as
    // EINVAL.
    if (address == nullptr) return std::nullopt;
    return at(address);
}

std::expected<void, SocketError> NotifySocket::tell(std::string_view message, std::chrono::milliseconds limit) const {
    const auto failure = [&](const char* call, int error) { return std::unexpected(SocketError{call, shown_, error}); };
    const UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) return failure("socket", errno);
    if (const int error = sendTo(socket.get(), address_, length_, message, -1); error != 0) {
        return failure("sendmsg", error);
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return failure("pipe2", errno);
    const UniqueFd hangsUp(ends[0]);
    {
        // Ours goes once sent: then only the manager's copy holds the pipe open.
        const UniqueFd barrier(ends[1]);
        // The descriptor in flight is a duplicate, so closing ours after sending does not hang up
        // the pipe.
        if (const int error = sendTo(socket.get(), address_, length_, "BARRIER=1", barrier.get()); error != 0) {
            return failure("sendmsg", error);
        }
    }
    // Fixed before the loop, so that a wait broken off by signals resumes with the time left and
    // not with the whole limit.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Never negative, since poll would then wait without end. Rounding up makes 0.4 ms left a
        // wait of 1 ms instead of a run of polls with no wait.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), Clock::duration::zero()));
        // No events are asked for, because poll reports POLLHUP regardless.
        pollfd wait{hangsUp.get(), 0, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready > 0 && (wait.revents & POLLHUP) != 0) return {};
        if (ready > 0) return failure("poll", EIO);
        if (ready == 0) return failure("wait for the barrier on", ETIMEDOUT);
        if (errno != EINTR) return failure("poll", errno);
    }
}

} // namespace mirelund::platform
