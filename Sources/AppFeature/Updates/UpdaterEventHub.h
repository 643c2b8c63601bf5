#pragma once

#include "AppFeature/Updates/UpdaterEvent.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Runtime/AsyncStream.h"

#include <map>
#include <memory>
#include <mutex>

namespace mirelund::app {

// Fans the updater's events out to every listener. Each stream sees, once and in sending order, every event
// sent after it was made; nothing is replayed, so an event sent while nobody listens is lost. A stream buffers
// without bound and ends only when its reader goes away, which also takes it off the table. Any thread may make
// streams and send; events are handed over outside the lock, so a listener may make or drop a stream at once.
class UpdaterEventHub {
public:
    UpdaterEventHub();

    [[nodiscard]] platform::AsyncStream<UpdaterEvent> stream();
    void send(const UpdaterEvent& event);

    // How many listeners are registered.
    [[nodiscard]] std::size_t listenerCount() const;

private:
    struct Listeners {
        mutable std::mutex mutex;
        std::map<Uuid, platform::StreamFeed<UpdaterEvent>> feeds;
    };
    std::shared_ptr<Listeners> listeners_;
};

} // namespace mirelund::app
