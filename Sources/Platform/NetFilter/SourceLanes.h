#pragma once

// The look-ups of flows' sources waiting for a source thread, one lane for each user that owns the flows'
// sockets (and one for sockets whose owner is not known), the lanes taken in turn: a user who floods the
// look-ups with new executables delays their own flows, not another user's. At most `capacity` wait in all
// and `capacityPerUser` in one lane, so that no one user fills the room of the others. Not synchronised.

#include "Platform/NetFilter/FlowSocket.h"
#include "Platform/Runtime/SerialQueue.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>

namespace mirelund::platform {

class SourceLanes {
public:
    struct Request {
        FlowEndpoints flow;
        std::uint64_t ticket = 0;
        Duration queued{};
    };

    SourceLanes(std::size_t capacity, std::size_t capacityPerUser)
        : capacity_(capacity), capacityPerUser_(capacityPerUser) {}

    // False, taking nothing, when the room in all or in `user`'s lane is used up.
    [[nodiscard]] bool push(std::optional<uid_t> user, Request request);
    // The oldest request of the lane whose turn it is.
    [[nodiscard]] std::optional<Request> pop();
    [[nodiscard]] bool empty() const { return size_ == 0; }

private:
    using Lane = std::uint64_t;

    std::size_t capacity_;
    std::size_t capacityPerUser_;
    std::size_t size_ = 0;
    std::unordered_map<Lane, std::deque<Request>> lanes_;
    // The lanes with requests, next first.
    std::deque<Lane> turns_;
};

} // namespace mirelund::platform
