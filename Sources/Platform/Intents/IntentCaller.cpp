/*
 * Runs one intent conversation on the calling thread over a connection from connectToInstance.
 * callIntent sends the encoded call, then reads messages line by line, passing each question to
 * `ask` and sending back yes or no, until another kind of message ends it. Bytes received beyond
 * the current line wait in a buffer that all reads of the conversation share. A transport failure
 * or a malformed message ends the call with an error.
 */
#include "Platform/Intents/IntentCaller.h"

#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/ControlRequest.h"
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

[[nodiscard]] std::unexpected<InstanceClientError> fail(ClientKind kind, std::string reason) {
    return std::unexpected(InstanceClientError{kind, std::move(reason)});
}

// Loops because send may take only part of the line. On false, errno is left for the caller's
// error text.
[[nodiscard]] bool sendLine(int socket, std::string line) {
    line += '\n';
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which would
        // by default end the process.
        const auto count = ::send(socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// Reads one line into `line` from what `pending` holds and the socket brings, within `limit`.
[[nodiscard]] std::expected<std::string, InstanceClientError> readLine(int socket, std::string& pending,
                                                                       Duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Looks in `pending` before the socket: a line that arrived together with the previous one
        // would otherwise wait for bytes that may not come.
        if (const auto end = pending.find('\n'); end != std::string::npos) {
            auto line = pending.substr(0, end);
            // Removes the newline too and keeps what follows for the next call.
            pending.erase(0, end + 1);
            return line;
        }
        // Checked before each read, so an unfinished line can grow to at most 8192 + 4096 = 12288
        // bytes.
        if (pending.size() > kMaxIntentMessageBytes) return fail(ClientKind::unanswered, "a message too long");
        // Rounded up and, below, clamped at 0, since a negative timeout would make poll wait
        // without end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{socket, POLLIN, 0};
        const int ready =
            ::poll(&readable, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(ClientKind::unanswered, fmt::format("poll: {}", std::strerror(errno)));
        if (ready == 0) return fail(ClientKind::unanswered, "no answer in time");
        char buffer[4096];
        const auto count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(ClientKind::unanswered, fmt::format("recv: {}", std::strerror(errno)));
        // A partial line left in `pending` is not returned as a message.
        if (count == 0) return fail(ClientKind::unanswered, "closed without an answer");
        pending.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

std::expected<IntentOutcome, InstanceClientError>
callIntent(const std::filesystem::path& folder, const IntentCall& call, const IntentAsk& ask, Duration lineLimit) {
    auto connected = connectToInstance(folder);
    if (!connected) return std::unexpected(connected.error());
    const int socket = connected->get();
    const ControlRequest request{ControlRequest::Kind::intent, {}, encodeIntentCall(call)};
    auto line = encodeControlRequest(request);
    // Drops the line's ending, because sendLine adds a newline itself.
    line.pop_back();
    if (!sendLine(socket, std::move(line)))
        return fail(ClientKind::unanswered, fmt::format("send: {}", std::strerror(errno)));
    // Must live outside the loop, or bytes read past one message would be lost before the next.
    std::string pending;
    for (;;) {
        // Each call starts a new deadline, so the limit applies to one line and not to the whole
        // conversation.
        auto heard = readLine(socket, pending, lineLimit);
        if (!heard) return std::unexpected(heard.error());
        auto message = decodeIntentMessage(*heard);
        if (!message) return fail(ClientKind::unanswered, message.error().reason);
        // Everything but a question is final, including refused, usage and declined: these are
        // outcomes, not errors.
        if (message->kind != IntentMessage::Kind::ask) return std::move(*message);
        // Blocks until the person has answered, with the connection kept open meanwhile.
        const bool goAhead = ask(message->text);
        if (!sendLine(socket, std::string(goAhead ? kIntentYes : kIntentNo))) {
            return fail(ClientKind::unanswered, fmt::format("send: {}", std::strerror(errno)));
        }
    }
}

} // namespace mirelund::platform
