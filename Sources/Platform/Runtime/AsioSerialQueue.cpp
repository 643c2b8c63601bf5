/*
 * Runs posted work, timers and descriptor watches on one io_context, kept in a `Core` that the
 * queue shares with its serving loop. Everything goes through that context, so a single thread in
 * `servingLoop()` runs the items one after another. Work may be posted before the loop starts and
 * waits there until it does.
 */
#include "Platform/Runtime/AsioSerialQueue.h"

#include "Platform/Runtime/AsioSources.h"

#include <boost/asio.hpp>

#include <atomic>
#include <memory>

namespace mirelund::platform {

struct AsioSerialQueue::Core {
    explicit Core(std::string name) : label(std::move(name)) {}

    [[nodiscard]] boost::asio::io_context::executor_type executor() { return io.get_executor(); }
    // Destroying the event loop frees whatever is still armed on it.
    void track(const std::shared_ptr<asio_sources::Source>&) {}

    std::string label;
    boost::asio::io_context io;
    // Without this guard `run()` would return as soon as nothing was pending, and the serving
    // thread would end with it.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepServing =
        boost::asio::make_work_guard(io);
};

namespace {

// The queue runs nothing but its own items, so an item runs as it is.
struct RunsAsItIs {
    // Always open, so a timer or watch ends through its cancelled flag or with the event loop.
    [[nodiscard]] bool open() const { return true; }
    void run(Work& work, const std::atomic<bool>&) const { work(); }
};

} // namespace

AsioSerialQueue::AsioSerialQueue(std::string label) : core_(std::make_shared<Core>(std::move(label))) {}

AsioSerialQueue::~AsioSerialQueue() = default;

const std::string& AsioSerialQueue::label() const { return core_->label; }

// Never runs `work` inside this call, even from one of the queue's own items.
void AsioSerialQueue::post(Work work) { boost::asio::post(core_->io, std::move(work)); }

Cancellable AsioSerialQueue::schedule(const TimerSpec& timer, Work work) {
    return asio_sources::armTimer(core_, RunsAsItIs{}, timer, std::move(work));
}

std::expected<Cancellable, WatchError> AsioSerialQueue::watchReadable(int descriptor, Work onReadable) {
    return asio_sources::armWatch(core_, RunsAsItIs{}, descriptor, boost::asio::posix::descriptor_base::wait_read,
                                  "watchReadable", std::move(onReadable));
}

std::expected<Cancellable, WatchError> AsioSerialQueue::watchWritable(int descriptor, Work onWritable) {
    return asio_sources::armWatch(core_, RunsAsItIs{}, descriptor, boost::asio::posix::descriptor_base::wait_write,
                                  "watchWritable", std::move(onWritable));
}

bool AsioSerialQueue::isCurrent() const { return core_->io.get_executor().running_in_this_thread(); }

Work AsioSerialQueue::servingLoop() const {
    return [core = core_] { core->io.run(); };
}

void AsioSerialQueue::stopServing() { core_->io.stop(); }

} // namespace mirelund::platform
