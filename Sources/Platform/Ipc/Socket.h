#pragma once

// The socket calls under the listener and the connection. Only the error is part of their interfaces; the
// rest is kept apart in its own namespace for them and their tests.

#include "Platform/Ipc/PeerCheck.h"

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace mirelund::platform {

// A system call that failed on a socket: its name, what it concerned and its errno.
struct SocketError {
    std::string call;
    std::string subject;
    int errorNumber = 0;

    // For example "connect /run/mirelund/sockets/x: Connection refused".
    [[nodiscard]] std::string describe() const;
    bool operator==(const SocketError&) const = default;
};

namespace sockets {

// Owns one descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// A non-blocking stream socket listening at `path`. Its folders are made if missing (mode 0755); a socket
// left there by an earlier listener is replaced, anything else at the path is refused. Anyone may connect
// (mode 0666): who may talk is decided by the peer check, not by the file's mode.
[[nodiscard]] std::expected<UniqueFd, SocketError> listenAt(const std::filesystem::path& path);
// A non-blocking stream socket connected to the listener at `path`; fails at once when nobody listens.
[[nodiscard]] std::expected<UniqueFd, SocketError> connectTo(const std::filesystem::path& path);
// The next connection waiting on a listening socket, non-blocking; an empty descriptor when none waits.
[[nodiscard]] std::expected<UniqueFd, SocketError> acceptFrom(int listening);

// Has the kernel attach to what is read from `socket` the credentials of the process that wrote it
// (SO_PASSCRED). On a listening socket it holds for every connection accepted from it, and bytes written
// before such a connection was accepted carry them too; so it is set before the first accept.
[[nodiscard]] std::expected<void, SocketError> passCredentials(int socket);

// The peer of a connected socket with a pidfd of its own, which closes with it.
struct Peer {
    PeerCredentials credentials;
    UniqueFd pidfd;
};
// Fails when the kernel gives no credentials, or the peer process is gone so that no pidfd names it.
[[nodiscard]] std::expected<Peer, SocketError> peerOf(int socket);

} // namespace sockets
} // namespace mirelund::platform
