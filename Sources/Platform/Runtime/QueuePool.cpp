#include "Platform/Runtime/QueuePool.h"

#include "Platform/Runtime/AsioSources.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mirelund::platform {

struct QueuePool::Core {
    explicit Core(std::size_t most) : maxThreads(std::max<std::size_t>(most, 1)) {}

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepServing = boost::asio::make_work_guard(io);
    const std::size_t maxThreads;
    // Items running now, and threads started; a thread once started serves until the pool goes.
    std::atomic<std::size_t> busy{0};
    std::atomic<std::size_t> started{0};
    std::mutex threadsMutex;
    std::vector<std::thread> threads;
    bool stopping = false;

    // Before work is handed to the pool: someone must be there to run it, or to wait for its timer or watch.
    void serve() {
        if (started.load() == 0) startThread(1);
    }

    // An item is about to run. When it takes the last free thread, another one is started, so that the other
    // queues' work, timers and watches still have a thread to wait for them while this item blocks.
    void enter() {
        const auto running = ++busy;
        if (running >= started.load() && running < maxThreads) startThread(running + 1);
    }

    void leave() { --busy; }

    // Starts threads until `wanted` serve the pool, within the bound. A thread the system refuses is not
    // fatal: the pool goes on with those it has, and tries again at the next item.
    void startThread(std::size_t wanted) {
        const std::lock_guard lock(threadsMutex);
        while (!stopping && threads.size() < std::min(wanted, maxThreads)) {
            try {
                threads.emplace_back([this] { io.run(); });
            } catch (const std::system_error&) {
                return;
            }
            started = threads.size();
        }
    }

    void stop() {
        std::vector<std::thread> serving;
        {
            const std::lock_guard lock(threadsMutex);
            stopping = true;
            serving = std::exchange(threads, {});
        }
        keepServing.reset();
        io.stop();
        for (auto& thread : serving) thread.join();
    }
};

namespace {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
using asio_sources::Source;

// One queue's share of the pool. Its items run on its strand, and each holds `running` while it runs, so that
// the queue's end can wait for the item in progress; once `stopped`, nothing of the queue runs any more.
struct Lane {
    Lane(std::string name, Strand executor, QueuePool::Core& owner)
        : label(std::move(name)), strand(std::move(executor)), core(owner) {}

    std::string label;
    Strand strand;
    QueuePool::Core& core;
    std::mutex running;
    std::atomic<bool> stopped{false};
    std::mutex sourcesMutex;
    std::vector<std::weak_ptr<Source>> sources;

    [[nodiscard]] const Strand& executor() const { return strand; }

    // On the strand.
    void run(Work& work, const std::atomic<bool>* cancelled = nullptr) {
        const std::lock_guard lock(running);
        if (stopped || (cancelled != nullptr && *cancelled)) return;
        core.enter();
        struct Leave {
            QueuePool::Core& core;
            ~Leave() { core.leave(); }
        } const leave{core};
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
        boost::asio::post(strand, [armed = std::move(armed)] {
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
        lane_->core.serve();
        boost::asio::post(lane_->strand, [lane = lane_, work = std::move(work)]() mutable { lane->run(work); });
    }

    [[nodiscard]] Cancellable schedule(const TimerSpec& timer, Work work) override {
        lane_->core.serve();
        return asio_sources::armTimer(lane_, RunsInLane{lane_}, timer, std::move(work));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchReadable(int descriptor, Work onReadable) override {
        lane_->core.serve();
        return asio_sources::armWatch(lane_, RunsInLane{lane_}, descriptor, boost::asio::posix::descriptor_base::wait_read,
                                      "watchReadable", std::move(onReadable));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchWritable(int descriptor, Work onWritable) override {
        lane_->core.serve();
        return asio_sources::armWatch(lane_, RunsInLane{lane_}, descriptor, boost::asio::posix::descriptor_base::wait_write,
                                      "watchWritable", std::move(onWritable));
    }

    [[nodiscard]] bool isCurrent() const override { return lane_->strand.running_in_this_thread(); }

private:
    std::shared_ptr<Lane> lane_;
};

} // namespace

QueuePool::QueuePool(std::size_t threads) : core_(std::make_shared<Core>(threads)) {}

QueuePool::~QueuePool() { core_->stop(); }

std::unique_ptr<SerialQueue> QueuePool::makeQueue(std::string label) {
    return std::make_unique<PooledQueue>(std::make_shared<Lane>(std::move(label), boost::asio::make_strand(core_->io), *core_));
}

} // namespace mirelund::platform
