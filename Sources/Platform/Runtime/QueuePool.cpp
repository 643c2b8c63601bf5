#include "Platform/Runtime/QueuePool.h"

#include "Platform/Runtime/QueueRules.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirelund::platform {

struct QueuePool::Core {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keepServing = asio::make_work_guard(io);
    std::vector<std::thread> threads;
};

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

// Something armed for a queue: it is touched only on the queue's strand, and lives as long as its wait.
class Source {
public:
    virtual ~Source() = default;
    virtual void stop() = 0;
};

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

// Disarms from any thread: the flag stops the work at once, and the stop that frees the wait is handed to the
// strand.
class Arming final : public Disarmable {
public:
    Arming(std::weak_ptr<Lane> lane, std::weak_ptr<Source> source, std::shared_ptr<std::atomic<bool>> cancelled)
        : lane_(std::move(lane)), source_(std::move(source)), cancelled_(std::move(cancelled)) {}

    void disarm() noexcept override {
        cancelled_->store(true);
        if (auto lane = lane_.lock()) {
            asio::post(lane->strand, [source = source_] {
                if (auto live = source.lock()) live->stop();
            });
        }
    }

private:
    std::weak_ptr<Lane> lane_;
    std::weak_ptr<Source> source_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class TimerSource final : public Source, public std::enable_shared_from_this<TimerSource> {
public:
    TimerSource(std::shared_ptr<Lane> lane, Work work, std::optional<Duration> interval,
                std::shared_ptr<std::atomic<bool>> cancelled)
        : timer_(lane->strand), lane_(std::move(lane)), work_(std::move(work)), interval_(interval),
          cancelled_(std::move(cancelled)) {}

    void start(std::chrono::steady_clock::time_point deadline) {
        timer_.expires_at(deadline);
        wait();
    }
    void stop() override { timer_.cancel(); }

private:
    void wait() {
        timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (error || *self->cancelled_ || self->lane_->stopped) return;
            self->lane_->run(self->work_, self->cancelled_.get());
            if (!self->interval_ || *self->cancelled_ || self->lane_->stopped) return;
            self->timer_.expires_at(
                queue_rules::nextFiring(self->timer_.expiry(), *self->interval_, std::chrono::steady_clock::now()));
            self->wait();
        });
    }

    asio::steady_timer timer_;
    std::shared_ptr<Lane> lane_;
    Work work_;
    std::optional<Duration> interval_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Waits on a duplicate of the caller's descriptor, so that closing ours never closes theirs.
class WatchSource final : public Source, public std::enable_shared_from_this<WatchSource> {
public:
    WatchSource(std::shared_ptr<Lane> lane, asio::posix::stream_descriptor duplicate,
                asio::posix::descriptor_base::wait_type readiness, Work onReady,
                std::shared_ptr<std::atomic<bool>> cancelled)
        : lane_(std::move(lane)), descriptor_(std::move(duplicate)), readiness_(readiness),
          onReady_(std::move(onReady)), cancelled_(std::move(cancelled)) {}

    void start() { wait(); }
    void stop() override {
        std::error_code ignored;
        descriptor_.close(ignored);
    }

private:
    void wait() {
        descriptor_.async_wait(readiness_, [self = shared_from_this()](const std::error_code& error) {
            if (error || *self->cancelled_ || self->lane_->stopped) return;
            self->lane_->run(self->onReady_, self->cancelled_.get());
            if (*self->cancelled_ || self->lane_->stopped) return;
            self->wait();
        });
    }

    std::shared_ptr<Lane> lane_;
    asio::posix::stream_descriptor descriptor_;
    asio::posix::descriptor_base::wait_type readiness_;
    Work onReady_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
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
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto source =
            std::make_shared<TimerSource>(lane_, std::move(work), queue_rules::repeatInterval(timer), cancelled);
        lane_->track(source);
        // The deadline counts from now, however busy the queue is.
        const auto deadline = std::chrono::steady_clock::now() + queue_rules::firstDelay(timer);
        asio::post(lane_->strand, [source, deadline] { source->start(deadline); });
        return Cancellable(std::make_shared<Arming>(lane_, source, std::move(cancelled)));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchReadable(int descriptor, Work onReadable) override {
        return watch(descriptor, asio::posix::descriptor_base::wait_read, "watchReadable", std::move(onReadable));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchWritable(int descriptor, Work onWritable) override {
        return watch(descriptor, asio::posix::descriptor_base::wait_write, "watchWritable", std::move(onWritable));
    }

    [[nodiscard]] bool isCurrent() const override { return lane_->strand.running_in_this_thread(); }

private:
    [[nodiscard]] std::expected<Cancellable, WatchError> watch(int descriptor,
                                                               asio::posix::descriptor_base::wait_type readiness,
                                                               std::string_view operation, Work onReady) {
        if (auto watchable = queue_rules::checkWatchable(descriptor, operation); !watchable) {
            return std::unexpected(watchable.error());
        }
        const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) return std::unexpected(WatchError{"dup", errno});
        asio::posix::stream_descriptor stream(lane_->strand);
        std::error_code error;
        stream.assign(duplicate, error);
        if (error) {
            ::close(duplicate);
            return std::unexpected(WatchError{"epoll_ctl", error.value()});
        }
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto source = std::make_shared<WatchSource>(lane_, std::move(stream), readiness, std::move(onReady), cancelled);
        lane_->track(source);
        asio::post(lane_->strand, [source] { source->start(); });
        return Cancellable(std::make_shared<Arming>(lane_, source, std::move(cancelled)));
    }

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
