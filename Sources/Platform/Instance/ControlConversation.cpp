/*
 * Sends whole lines without blocking and turns the next incoming line into something a coroutine
 * can await. A `hear` sets a readable watch and a deadline racing to settle one `OneShot`; once it
 * is settled the coroutine resumes and cancels both. After `close` has emptied the socket, `say`
 * and `hear` give up at once.
 */
#include "Platform/Instance/ControlConversation.h"

#include "Platform/Runtime/OneShot.h"

#include <sys/socket.h>

#include <cerrno>

namespace mirelund::platform {

ControlConversation::ControlConversation(SerialQueue& queue, sockets::UniqueFd socket)
    : queue_(queue), socket_(std::move(socket)) {}

ControlConversation::~ControlConversation() { close(); }

bool ControlConversation::say(std::string_view line) {
    if (!socket_) return false;
    std::string whole(line);
    whole += '\n';
    // Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE. A partial send also reads as
    // false, though its bytes are out.
    const auto sent = ::send(socket_.get(), whole.data(), whole.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent == static_cast<ssize_t>(whole.size());
}

boost::asio::awaitable<std::optional<std::string>> ControlConversation::hear(Duration limit) {
    if (!socket_) co_return std::nullopt;
    using Heard = std::optional<std::string>;
    const OneShot<Heard> heard;
    auto received = std::make_shared<std::string>();
    const int socket = socket_.get();
    auto watch = queue_.watchReadable(socket, [heard, received, socket] {
        // One byte over the limit leaves room for the newline of a line of exactly 64 bytes.
        char buffer[kMaxHeardBytes + 1];
        const auto count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        // Nothing to read yet: the watch stays on for the rest.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (count <= 0) {
            heard.settle(std::nullopt);
            return;
        }
        received->append(buffer, static_cast<std::size_t>(count));
        const auto end = received->find('\n');
        if (end == std::string::npos) {
            // Without a newline, 65 bytes cannot become a line of 64 any more.
            if (received->size() > kMaxHeardBytes) heard.settle(std::nullopt);
            return;
        }
        // One line answers one question; anything after it is not ours to keep.
        heard.settle(end + 1 == received->size() && end <= kMaxHeardBytes ? Heard(received->substr(0, end))
                                                                          : std::nullopt);
    });
    if (!watch) co_return std::nullopt;
    auto deadline = queue_.postAfter(limit, [heard] { heard.settle(std::nullopt); });
    auto line = co_await heard.wait();
    watch->cancel();
    deadline.cancel();
    co_return line;
}

void ControlConversation::close() {
    if (!socket_) return;
    ::shutdown(socket_.get(), SHUT_RDWR);
    socket_.reset();
}

} // namespace mirelund::platform
