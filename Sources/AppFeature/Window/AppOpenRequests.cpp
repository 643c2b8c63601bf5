#include "AppFeature/Window/AppOpenRequests.h"

namespace mirelund::app {

platform::AsyncStream<AppOpenRequests::Request> AppOpenRequests::requests() {
    mainQueueOnly_.check();
    auto [stream, feed] = platform::makeStream<Request>(1);
    if (listener_) listener_->feed.finish();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    feed.onTermination([ended] { *ended = true; });
    listener_ = Listener{feed, std::move(ended)};
    if (isPending_) {
        isPending_ = false;
        feed.yield({});
    }
    return std::move(stream);
}

void AppOpenRequests::send() {
    mainQueueOnly_.check();
    wasAsked_ = true;
    // A full buffer of one drops its older request but keeps this one, so the listener still gets it.
    if (listener_ && !*listener_->ended) {
        listener_->feed.yield({});
        return;
    }
    isPending_ = true;
}

} // namespace mirelund::app
