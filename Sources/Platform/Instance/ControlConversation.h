#pragma once

// One conversation on the control socket, after an intent request: the application says lines to the asker
// (a question, then the outcome) and hears at most one short answer line per question. The asker was checked as
// this user when the channel took its request.
//
// Bounds: a line heard is at most `kMaxHeardBytes`, whole within the limit the hearer gives, or it is not
// heard; a line said is written at once or not at all (the asker reads as it waits). Made by the channel, used
// and destroyed on the channel's queue; the socket closes when the last holder lets it go or `close` is called.

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Ipc/Socket.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

class ControlConversation : public std::enable_shared_from_this<ControlConversation> {
public:
    static constexpr std::size_t kMaxHeardBytes = 64;

    ControlConversation(SerialQueue& queue, sockets::UniqueFd socket);
    ~ControlConversation();
    ControlConversation(const ControlConversation&) = delete;
    ControlConversation& operator=(const ControlConversation&) = delete;

    // `line` and a newline; false when the asker is gone or would not take it now.
    bool say(std::string_view line);
    // The asker's next line without its newline; nothing when it ended, said too much or took longer than
    // `limit`. Awaited by a task of the channel's queue, one at a time.
    [[nodiscard]] boost::asio::awaitable<std::optional<std::string>> hear(Duration limit);
    void close();

private:
    SerialQueue& queue_;
    sockets::UniqueFd socket_;
};

} // namespace mirelund::platform
