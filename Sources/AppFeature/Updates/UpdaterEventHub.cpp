/*
 * Keeps a table of stream feeds behind a mutex: making a stream adds its feed, the stream's
 * termination removes it, and sending copies the feeds out before yielding to them.
 */
#include "AppFeature/Updates/UpdaterEventHub.h"

#include <limits>
#include <vector>

namespace mirelund::app {

UpdaterEventHub::UpdaterEventHub() : listeners_(std::make_shared<Listeners>()) {}

platform::AsyncStream<UpdaterEvent> UpdaterEventHub::stream() {
    auto [stream, feed] = platform::makeStream<UpdaterEvent>(std::numeric_limits<std::size_t>::max());
    const auto id = Uuid::random();
    {
        std::lock_guard lock(listeners_->mutex);
        listeners_->feeds.insert_or_assign(id, feed);
    }
    // The handler holds the table only weakly, so a stream that outlives the hub does not keep the
    // table alive and finds nothing to erase when it ends.
    feed.onTermination([weak = std::weak_ptr<Listeners>(listeners_), id] {
        const auto listeners = weak.lock();
        if (!listeners) return;
        std::lock_guard lock(listeners->mutex);
        listeners->feeds.erase(id);
    });
    return std::move(stream);
}

void UpdaterEventHub::send(const UpdaterEvent& event) {
    std::vector<platform::StreamFeed<UpdaterEvent>> feeds;
    {
        std::lock_guard lock(listeners_->mutex);
        for (const auto& [id, feed] : listeners_->feeds) feeds.push_back(feed);
    }
    for (const auto& feed : feeds) feed.yield(event);
}

std::size_t UpdaterEventHub::listenerCount() const {
    std::lock_guard lock(listeners_->mutex);
    return listeners_->feeds.size();
}

} // namespace mirelund::app
