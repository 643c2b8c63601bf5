/*
 * Joins senders to a single listener through one stream feed, with a pending flag for what the
 * feed cannot take.
 */
#include "AppFeature/Window/AppOpenRequests.h"

namespace mirelund::app {

platform::AsyncStream<AppOpenRequests::Request> AppOpenRequests::requests() {
    mainQueueOnly_.check();
    auto [stream, feed] = platform::makeStream<Request>(1);
    if (listener_) listener_->finish();
    listener_ = feed;
    if (isPending_) {
        isPending_ = false;
        feed.yield({});
    }
    return std::move(stream);
}

void AppOpenRequests::send() {
    mainQueueOnly_.check();
    wasAsked_ = true;
    // Any other result, such as an ended stream or a displaced unread request, falls through to
    // the pending flag.
    if (listener_ && listener_->yield({}) == platform::YieldResult::enqueued) return;
    isPending_ = true;
}

} // namespace mirelund::app
