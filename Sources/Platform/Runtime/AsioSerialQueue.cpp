#include "Platform/Runtime/AsioSerialQueue.h"

#include "Platform/Runtime/QueueRules.h"

#include <asio.hpp>

#include <atomic>
#include <unistd.h>

namespace mirelund::platform {

struct AsioSerialQueue::Core {
    explicit Core(std::string name) : label(std::move(name)) {}

    std::string label;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keepServing = asio::make_work_guard(io);
};

namespace {

// Something armed on a queue's event loop. It is only ever touched on the queue's own thread, and lives as
// long as its pending wait, so it never outlives the event loop.
class Source {
public:
    virtual ~Source() = default;
    virtual void stop() = 0;
};

// Disarms from any thread: the flag stops the work at once, and the stop that frees the wait is handed to the
// queue's thread, where alone the source may be touched.
template <typename QueueCore>
class Arming final : public Disarmable {
public:
    Arming(std::weak_ptr<QueueCore> core, std::weak_ptr<Source> source, std::shared_ptr<std::atomic<bool>> cancelled)
        : core_(std::move(core)), source_(std::move(source)), cancelled_(std::move(cancelled)) {}

    void disarm() noexcept override {
        cancelled_->store(true);
        if (auto core = core_.lock()) {
            asio::post(core->io, [source = source_] {
                if (auto live = source.lock()) live->stop();
            });
        }
    }

private:
    std::weak_ptr<QueueCore> core_;
    std::weak_ptr<Source> source_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class TimerSource final : public Source, public std::enable_shared_from_this<TimerSource> {
public:
    TimerSource(asio::io_context& io, Work work, std::optional<Duration> interval,
                std::shared_ptr<std::atomic<bool>> cancelled)
        : timer_(io), work_(std::move(work)), interval_(interval), cancelled_(std::move(cancelled)) {}

    void start(std::chrono::steady_clock::time_point deadline) {
        timer_.expires_at(deadline);
        wait();
    }
    void stop() override { timer_.cancel(); }

private:
    void wait() {
        timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (error || *self->cancelled_) return;
            self->work_();
            if (!self->interval_ || *self->cancelled_) return;
            self->timer_.expires_at(
                queue_rules::nextFiring(self->timer_.expiry(), *self->interval_, std::chrono::steady_clock::now()));
            self->wait();
        });
    }

    asio::steady_timer timer_;
    Work work_;
    std::optional<Duration> interval_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Waits on a duplicate of the caller's descriptor, so that closing ours never closes theirs; the readiness
// both report is the same.
class WatchSource final : public Source, public std::enable_shared_from_this<WatchSource> {
public:
    WatchSource(asio::posix::stream_descriptor duplicate, asio::posix::descriptor_base::wait_type readiness,
                Work onReady, std::shared_ptr<std::atomic<bool>> cancelled)
        : descriptor_(std::move(duplicate)), readiness_(readiness), onReady_(std::move(onReady)),
          cancelled_(std::move(cancelled)) {}

    void start() { wait(); }
    void stop() override {
        std::error_code ignored;
        descriptor_.close(ignored);
    }

private:
    void wait() {
        descriptor_.async_wait(readiness_, [self = shared_from_this()](const std::error_code& error) {
            if (error || *self->cancelled_) return;
            self->onReady_();
            if (*self->cancelled_) return;
            self->wait();
        });
    }

    asio::posix::stream_descriptor descriptor_;
    asio::posix::descriptor_base::wait_type readiness_;
    Work onReady_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

} // namespace

AsioSerialQueue::AsioSerialQueue(std::string label) : core_(std::make_shared<Core>(std::move(label))) {}

AsioSerialQueue::~AsioSerialQueue() = default;

const std::string& AsioSerialQueue::label() const { return core_->label; }

void AsioSerialQueue::post(Work work) { asio::post(core_->io, std::move(work)); }

Cancellable AsioSerialQueue::schedule(const TimerSpec& timer, Work work) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto source = std::make_shared<TimerSource>(core_->io, std::move(work), queue_rules::repeatInterval(timer),
                                                cancelled);
    // The deadline counts from now, however busy the queue is; arming touches the timer, which belongs to the
    // queue's thread.
    const auto deadline = std::chrono::steady_clock::now() + queue_rules::firstDelay(timer);
    asio::post(core_->io, [source, deadline] { source->start(deadline); });
    return Cancellable(std::make_shared<Arming<Core>>(core_, source, std::move(cancelled)));
}

namespace {

template <typename QueueCore>
[[nodiscard]] std::expected<Cancellable, WatchError> watch(const std::shared_ptr<QueueCore>& core, int descriptor,
                                                           asio::posix::descriptor_base::wait_type readiness,
                                                           std::string_view operation, Work onReady) {
    if (auto watchable = queue_rules::checkWatchable(descriptor, operation); !watchable) {
        return std::unexpected(watchable.error());
    }
    const int duplicate = ::dup(descriptor);
    if (duplicate < 0) return std::unexpected(WatchError{"dup", errno});
    asio::posix::stream_descriptor stream(core->io);
    std::error_code error;
    stream.assign(duplicate, error);
    if (error) {
        ::close(duplicate);
        return std::unexpected(WatchError{"epoll_ctl", error.value()});
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto source = std::make_shared<WatchSource>(std::move(stream), readiness, std::move(onReady), cancelled);
    asio::post(core->io, [source] { source->start(); });
    return Cancellable(std::make_shared<Arming<QueueCore>>(core, source, std::move(cancelled)));
}

} // namespace

std::expected<Cancellable, WatchError> AsioSerialQueue::watchReadable(int descriptor, Work onReadable) {
    return watch(core_, descriptor, asio::posix::descriptor_base::wait_read, "watchReadable", std::move(onReadable));
}

std::expected<Cancellable, WatchError> AsioSerialQueue::watchWritable(int descriptor, Work onWritable) {
    return watch(core_, descriptor, asio::posix::descriptor_base::wait_write, "watchWritable", std::move(onWritable));
}

bool AsioSerialQueue::isCurrent() const { return core_->io.get_executor().running_in_this_thread(); }

Work AsioSerialQueue::servingLoop() const {
    return [core = core_] { core->io.run(); };
}

void AsioSerialQueue::stopServing() { core_->io.stop(); }

} // namespace mirelund::platform
