#include "Platform/Runtime/QueuePool.h"

#include "Platform/Runtime/AsioSources.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace mirelund::platform {

struct QueuePool::Core {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keepServing = asio::make_work_guard(io);
    std::vector<std::thread> threads;
};

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;
using asio_sources::Source;

// One queue's share of the pool. Its items run on its strand, and each holds `running` while it runs, so that
// the queue's end can wait for the item in progress; once `stopped`, nothing of the queue runs any more.
struct Lane {
    Lane(std::string name, Strand executor) : label(std::move(name)), strand(std::move(executor)) {}

    std::string label;
    Strand strand;
    std::mutex running;
    std::atomic<bool> stopped{false};
    std::mutex sourcesMutex;
    std::vector<std::weak_ptr<Source>> sources;

    [[nodiscard]] const Strand& executor() const { return strand; }

    // On the strand.
    void run(Work& work, const std::atomic<bool>* cancelled = nullptr) {
        const std::lock_guard lock(running);
        if (stopped || (cancelled != nullptr && *cancelled)) return;
        work();
    }

    void track(const std::shared_ptr<Source>& source) {
        const std::lock_guard lock(sourcesMutex);
        std::erase_if(sources, [](const auto& known) { return known.expired(); });
        sources.push_back(source);
    }

    // Stops what is still armed, on the strand, where alone it may be touched.
    void stopSources() {
        std::vector<std::weak_ptr<Source>> armed;
        {
            const std::lock_guard lock(sourcesMutex);
            armed = std::exchange(sources, {});
        }
        asio::post(strand, [armed = std::move(armed)] {
            for (const auto& source : armed) {
                if (auto live = source.lock()) live->stop();
            }
        });
    }
};

// A timer's or a watch's items run in their lane, so that the queue's end sees and stops them too.
struct RunsInLane {
    std::shared_ptr<Lane> lane;

    [[nodiscard]] bool open() const { return !lane->stopped; }
    void run(Work& work, const std::atomic<bool>& cancelled) const { lane->run(work, &cancelled); }
};

class PooledQueue final : public SerialQueue {
public:
    explicit PooledQueue(std::shared_ptr<Lane> lane) : lane_(std::move(lane)) {}

    ~PooledQueue() override {
        lane_->stopped = true;
        lane_->stopSources();
        if (!isCurrent()) {
            const std::lock_guard waitForItemInProgress(lane_->running);
        }
    }

    [[nodiscard]] const std::string& label() const override { return lane_->label; }

    void post(Work work) override {
        asio::post(lane_->strand, [lane = lane_, work = std::move(work)]() mutable { lane->run(work); });
    }

    [[nodiscard]] Cancellable schedule(const TimerSpec& timer, Work work) override {
        return asio_sources::armTimer(lane_, RunsInLane{lane_}, timer, std::move(work));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchReadable(int descriptor, Work onReadable) override {
        return asio_sources::armWatch(lane_, RunsInLane{lane_}, descriptor, asio::posix::descriptor_base::wait_read,
                                      "watchReadable", std::move(onReadable));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchWritable(int descriptor, Work onWritable) override {
        return asio_sources::armWatch(lane_, RunsInLane{lane_}, descriptor, asio::posix::descriptor_base::wait_write,
                                      "watchWritable", std::move(onWritable));
    }

    [[nodiscard]] bool isCurrent() const override { return lane_->strand.running_in_this_thread(); }

private:
    std::shared_ptr<Lane> lane_;
};

} // namespace

QueuePool::QueuePool(std::size_t threads) : core_(std::make_shared<Core>()) {
    for (std::size_t index = 0; index < std::max<std::size_t>(threads, 1); ++index) {
        core_->threads.emplace_back([core = core_.get()] { core->io.run(); });
    }
}

QueuePool::~QueuePool() {
    core_->keepServing.reset();
    core_->io.stop();
    for (auto& thread : core_->threads) thread.join();
}

std::unique_ptr<SerialQueue> QueuePool::makeQueue(std::string label) {
    return std::make_unique<PooledQueue>(std::make_shared<Lane>(std::move(label), asio::make_strand(core_->io)));
}

} // namespace mirelund::platform
