#pragma once

#include "Platform/Ipc/Socket.h"

#include <sys/un.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// The socket on which the service manager that started this process hears from it (NOTIFY_SOCKET): here, to be
// told that another process has taken over as the service's main process.
//
// Only an address the manager could have given is believed: an absolute path, or an abstract name written with a
// leading '@', that fits a socket address; a path must name a socket owned by root or by this process's user, so
// that no user's file hears what the daemon says. Nothing here blocks past its bound: a datagram that cannot
// leave at once is a failure, and the wait for the manager to have read what was sent ends at the limit given.
// Connects anew for each call; no state is kept between calls, so any thread may use it.
class NotifySocket {
public:
    // The environment variable the manager sets.
    static constexpr std::string_view variable = "NOTIFY_SOCKET";

    [[nodiscard]] static std::expected<NotifySocket, SocketError> at(std::string_view address);
    // This process's manager, left in the environment for the processes it starts; nothing when none is set.
    [[nodiscard]] static std::optional<std::expected<NotifySocket, SocketError>> fromEnvironment();

    // Sends `message` (lines of NAME=VALUE) as one datagram, then waits until the manager has read it and
    // everything sent before: it sends a barrier, the write end of a pipe that the manager closes once it has
    // dealt with the messages ahead of it, and waits, at most `limit`, for the pipe's read end to hang up. A
    // manager that is not there, or does not take the barrier within `limit`, is a failure that names the step.
    [[nodiscard]] std::expected<void, SocketError> tell(std::string_view message,
                                                        std::chrono::milliseconds limit) const;

private:
    NotifySocket(sockaddr_un address, socklen_t length, std::string_view shown);

    sockaddr_un address_{};
    socklen_t length_ = 0;
    // As the variable gave it, for the errors.
    std::string shown_;
};

} // namespace mirelund::platform
