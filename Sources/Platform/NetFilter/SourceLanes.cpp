/*
 * Queues requests by owner and hands them out in rotation: push gives a lane a place in turns_
 * with its first request, and pop serves the front lane and sends it to the back while it holds
 * more. Each lane in lanes_ is thus non-empty and stands in turns_ once.
 */
#include "Platform/NetFilter/SourceLanes.h"

namespace mirelund::platform {
namespace {

// Past every uid, so sockets of no known owner share a lane of their own.
constexpr std::uint64_t kUnknownOwner = std::uint64_t{1} << 32;

} // namespace

bool SourceLanes::push(std::optional<uid_t> user, Request request) {
    const Lane lane = user ? Lane{*user} : kUnknownOwner;
    if (size_ >= capacity_) return false;
    const auto found = lanes_.find(lane);
    if (found != lanes_.end() && found->second.size() >= capacityPerUser_) return false;
    if (found == lanes_.end()) {
        if (capacityPerUser_ == 0) return false;
        turns_.push_back(lane);
        lanes_[lane].push_back(request);
    } else {
        found->second.push_back(request);
    }
    ++size_;
    return true;
}

std::optional<SourceLanes::Request> SourceLanes::pop() {
    if (turns_.empty()) return std::nullopt;
    const auto lane = turns_.front();
    turns_.pop_front();
    const auto found = lanes_.find(lane);
    auto request = found->second.front();
    found->second.pop_front();
    --size_;
    if (found->second.empty()) {
        lanes_.erase(found);
    } else {
        // Requests 1 and 2 of one user and a later 3 of another leave as 1, 3, 2.
        turns_.push_back(lane);
    }
    return request;
}

} // namespace mirelund::platform
