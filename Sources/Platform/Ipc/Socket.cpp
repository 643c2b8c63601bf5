/*
 * Opens Unix stream sockets for both ends of a connection and finds out who the peer is. A service
 * goes through `listenAt`, `passCredentials` and `acceptFrom`, then `peerOf` on each accepted
 * socket; a client uses `connectTo`. Failures come back as a SocketError with the call, its
 * subject and the errno, and a descriptor held in a UniqueFd is closed on an early return.
 */
#include "Platform/Ipc/Socket.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

// Linux 6.5 and later hand out the peer's pidfd with the connection; older headers lack the name.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace mirelund::platform {

std::string SocketError::describe() const {
    return fmt::format("{} {}: {}", call, subject, std::strerror(errorNumber));
}

namespace sockets {
namespace {

// `call` is the system call the address is meant for, so a path that is too long is reported as
// that call's failure though it was not made.
[[nodiscard]] std::expected<sockaddr_un, SocketError> addressOf(const std::filesystem::path& path, const char* call) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating null must fit as well: with Linux's 108-byte sun_path, 107 bytes pass and
    // 108 are refused.
    if (text.size() >= sizeof address.sun_path) return std::unexpected(SocketError{call, text, ENAMETOOLONG});
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

[[nodiscard]] std::expected<UniqueFd, SocketError> streamSocket(const std::filesystem::path& path) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return std::unexpected(SocketError{"socket", path.native(), errno});
    return socket;
}

} // namespace

// The descriptor held so far is closed first, and `other` is left at -1, so just one owner closes
// the new one. Without the self-check, assigning to itself would close the descriptor it should
// keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<UniqueFd, SocketError> listenAt(const std::filesystem::path& path) {
    auto address = addressOf(path, "bind");
    if (!address) return std::unexpected(address.error());
    std::error_code madeFolders;
    std::filesystem::create_directories(path.parent_path(), madeFolders);
    if (madeFolders) return std::unexpected(SocketError{"mkdir", path.parent_path().native(), madeFolders.value()});
    struct stat existing {};
    // Only a leftover socket is removed, since bind fails on a path that exists. A file of another
    // kind is left alone, and bind then reports it.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode) && ::unlink(path.c_str()) != 0) {
        return std::unexpected(SocketError{"unlink", path.native(), errno});
    }
    auto socket = streamSocket(path);
    if (!socket) return socket;
    if (::bind(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::unexpected(SocketError{"bind", path.native(), errno});
    }
    // Connecting takes write permission on the socket file, and bind's mode is cut by the umask,
    // so it is set here. Who is served is decided after the accept, by the peer check.
    if (::chmod(path.c_str(), 0666) != 0) return std::unexpected(SocketError{"chmod", path.native(), errno});
    // Listening comes last, so no client can connect before the mode is set.
    if (::listen(socket->get(), SOMAXCONN) != 0) return std::unexpected(SocketError{"listen", path.native(), errno});
    return socket;
}

std::expected<UniqueFd, SocketError> connectTo(const std::filesystem::path& path) {
    auto address = addressOf(path, "connect");
    if (!address) return std::unexpected(address.error());
    auto socket = streamSocket(path);
    if (!socket) return socket;
    // On a non-blocking Unix socket this does not wait: when the service's backlog is full, it
    // fails with EAGAIN.
    if (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::unexpected(SocketError{"connect", path.native(), errno});
    }
    return socket;
}

// Has three outcomes: a descriptor, an empty UniqueFd when there is nothing to take now, or an
// error. `acceptWaiting` ends its turn on the empty one and pauses on most errors.
std::expected<UniqueFd, SocketError> acceptFrom(int listening) {
    // Accepted sockets do not inherit these flags from the listening one on Linux, so they are
    // asked for again.
    UniqueFd socket(::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (socket) return socket;
    // A client that gave up while waiting is no reason to stop accepting the others.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) return UniqueFd();
    return std::unexpected(SocketError{"accept4", "listening socket", errno});
}

std::expected<void, SocketError> passCredentials(int socket) {
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        return std::unexpected(SocketError{"setsockopt SO_PASSCRED", "socket", errno});
    }
    return {};
}

std::expected<Peer, SocketError> peerOf(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected(SocketError{"getsockopt SO_PEERCRED", "peer", errno});
    }
    const std::string subject = fmt::format("pid {}", credentials.pid);
    int pidfd = -1;
    length = sizeof pidfd;
    // Only ENOPROTOOPT, an option the kernel does not know, leads to the lookup by pid; any other
    // error is returned.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0) {
        if (errno != ENOPROTOOPT) return std::unexpected(SocketError{"getsockopt SO_PEERPIDFD", subject, errno});
        // An older kernel: the pid is looked up now, which is only as good as the peer still being there.
        pidfd = ::pidfd_open(credentials.pid, 0);
        if (pidfd < 0) return std::unexpected(SocketError{"pidfd_open", subject, errno});
    }
    // The credentials carry the pidfd as a plain number while the UniqueFd beside them owns it, so
    // the Peer must be kept for as long as that number is used.
    return Peer{{credentials.pid, credentials.uid, credentials.gid, pidfd}, UniqueFd(pidfd)};
}

} // namespace sockets
} // namespace mirelund::platform
