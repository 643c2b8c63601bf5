/*
 * Connects to the control socket of a folder, compares the listener's uid with the caller's
 * effective uid, and then trades one request line for one answer line. askInstance goes through
 * connectToInstance first, so no request is sent before that check has passed. Failures come back
 * as values whose kind tells a missing listener from a foreign one and from one that gave no
 * usable answer. No state outlives a call.
 */
#include "Platform/Instance/InstanceClient.h"

#include "Platform/Instance/ControlFolder.h"
#include "Platform/Ipc/Socket.h"

#include <fmt/format.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirelund::platform {
namespace {

using ClientKind = InstanceClientError::Kind;

// "ok" and a process identifier, with room to spare.
constexpr std::size_t kMaxAnswerBytes = 32;

[[nodiscard]] std::unexpected<InstanceClientError> fail(ClientKind kind, std::string reason) {
    return std::unexpected(InstanceClientError{kind, std::move(reason)});
}

// Rounds up, so 0.4 ms left becomes 1 and poll does not spin on a zero timeout just before the
// deadline. A deadline already past is clamped to 0, because poll takes a negative timeout as
// waiting without end.
[[nodiscard]] int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

} // namespace

std::expected<sockets::UniqueFd, InstanceClientError> connectToInstance(const std::filesystem::path& folder) {
    auto connected = sockets::connectTo(controlSocket(folder));
    if (!connected) {
        const int error = connected.error().errorNumber;
        // Only a listener that is gone or never was means no instance; a full backlog means a busy one.
        const auto kind = error == ENOENT || error == ECONNREFUSED ? ClientKind::notRunning : ClientKind::unanswered;
        return fail(kind, connected.error().describe());
    }
    ucred listener{};
    socklen_t length = sizeof listener;
    if (::getsockopt(connected->get(), SOL_SOCKET, SO_PEERCRED, &listener, &length) != 0) {
        return fail(ClientKind::unanswered, fmt::format("getsockopt SO_PEERCRED: {}", std::strerror(errno)));
    }
    // The uid must match exactly, so even a listener run by root is refused when the caller is not
    // root.
    if (listener.uid != ::geteuid()) {
        return fail(ClientKind::notOurs, fmt::format("the listener is uid {}", listener.uid));
    }
    return std::move(*connected);
}

std::expected<pid_t, InstanceClientError> askInstance(const std::filesystem::path& folder,
                                                      const ControlRequest& request, Duration limit) {
    // Taken before connecting, so time spent on the connection counts against the limit too.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto connected = connectToInstance(folder);
    if (!connected) return std::unexpected(connected.error());
    const int socket = connected->get();
    const auto line = encodeControlRequest(request);
    // A fresh connection's buffer takes a line this short whole.
    if (::send(socket, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        return fail(ClientKind::unanswered, fmt::format("send: {}", std::strerror(errno)));
    }
    std::string answer;
    for (;;) {
        pollfd readable{socket, POLLIN, 0};
        const int ready = ::poll(&readable, 1, millisecondsUntil(deadline));
        // The timeout is worked out again from the deadline on each round, so repeated signals do
        // not lengthen the wait.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(ClientKind::unanswered, fmt::format("poll: {}", std::strerror(errno)));
        if (ready == 0) return fail(ClientKind::unanswered, "no answer in time");
        char buffer[kMaxAnswerBytes];
        // The room left is at least one byte here, since the loop returns once 32 are held; a
        // zero-length read would look like a closed peer. MSG_DONTWAIT keeps a false wake-up from
        // blocking past the deadline.
        const auto count = ::recv(socket, buffer, kMaxAnswerBytes - answer.size(), MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (count < 0) return fail(ClientKind::unanswered, fmt::format("recv: {}", std::strerror(errno)));
        if (count == 0) return fail(ClientKind::unanswered, "closed without an answer");
        answer.append(buffer, static_cast<std::size_t>(count));
        // The newline is sought before the length is checked, so an answer of exactly 32 bytes
        // including its newline still counts. Bytes after the newline are ignored.
        if (const auto end = answer.find('\n'); end != std::string::npos) {
            auto pid = decodeControlAnswer(std::string_view(answer).substr(0, end));
            if (!pid) return fail(ClientKind::unanswered, pid.error().reason);
            return *pid;
        }
        if (answer.size() >= kMaxAnswerBytes) return fail(ClientKind::unanswered, "an answer too long");
    }
}

} // namespace mirelund::platform
