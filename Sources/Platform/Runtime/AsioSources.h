#pragma once

// Timers and descriptor watches armed on an Asio executor, for the forms of serial queue that run on Asio. Only
// their sources include this, so that Asio spreads to no other header.
//
// A queue form gives two things:
// - `Home`, its shared state, which a disarm reaches weakly, since the queue may be gone by then:
//   `home.executor()` is where the queue's items run, and `home.track(source)` hears of every source armed.
// - `Runner`, a small value each source holds, that runs one of its items: `runner.open()` is false once
//   nothing of the queue may run any more, and `runner.run(work, cancelled)` runs the item (and may look at
//   `cancelled` once more).
//
// A source is touched only on the home's executor and lives as long as its pending wait. Cancelling stops its
// work at once, from any thread; the wait itself is freed on the executor. A watch waits on a duplicate of the
// caller's descriptor, so that closing ours never closes theirs; the readiness both report is the same.

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/QueueRules.h"
#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <concepts>
#include <expected>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace mirelund::platform::asio_sources {

class Source {
public:
    virtual ~Source() = default;
    virtual void stop() = 0;
};

template <typename H>
concept Home = requires(H& home, const std::shared_ptr<Source>& source) {
    home.executor();
    home.track(source);
};

template <typename R>
concept Runner = std::copy_constructible<R> &&
    requires(const R& runner, Work& work, const std::atomic<bool>& cancelled) {
    { runner.open() } -> std::convertible_to<bool>;
    runner.run(work, cancelled);
};

// Disarms from any thread: the flag stops the work at once, and the stop that frees the wait is handed to the
// home's executor.
template <Home H>
class Arming final : public Disarmable {
public:
    Arming(std::weak_ptr<H> home, std::weak_ptr<Source> source, std::shared_ptr<std::atomic<bool>> cancelled)
        : home_(std::move(home)), source_(std::move(source)), cancelled_(std::move(cancelled)) {}

    void disarm() noexcept override {
        cancelled_->store(true);
        if (auto home = home_.lock()) {
            boost::asio::post(home->executor(), [source = source_] {
                if (auto live = source.lock()) live->stop();
            });
        }
    }

private:
    std::weak_ptr<H> home_;
    std::weak_ptr<Source> source_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

template <Runner R>
class TimerSource final : public Source, public std::enable_shared_from_this<TimerSource<R>> {
public:
    template <typename Executor>
    TimerSource(const Executor& executor, R runner, Work work, std::optional<Duration> interval,
                std::shared_ptr<std::atomic<bool>> cancelled)
        : timer_(executor), runner_(std::move(runner)), work_(std::move(work)), interval_(interval),
          cancelled_(std::move(cancelled)) {}

    void start(std::chrono::steady_clock::time_point deadline) {
        timer_.expires_at(deadline);
        wait();
    }
    void stop() override { timer_.cancel(); }

private:
    void wait() {
        timer_.async_wait([self = this->shared_from_this()](const boost::system::error_code& error) {
            if (error || *self->cancelled_ || !self->runner_.open()) return;
            self->runner_.run(self->work_, *self->cancelled_);
            if (!self->interval_ || *self->cancelled_ || !self->runner_.open()) return;
            self->timer_.expires_at(
                queue_rules::nextFiring(self->timer_.expiry(), *self->interval_, std::chrono::steady_clock::now()));
            self->wait();
        });
    }

    boost::asio::steady_timer timer_;
    R runner_;
    Work work_;
    std::optional<Duration> interval_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

template <Runner R>
class WatchSource final : public Source, public std::enable_shared_from_this<WatchSource<R>> {
public:
    WatchSource(R runner, boost::asio::posix::stream_descriptor duplicate,
                boost::asio::posix::descriptor_base::wait_type readiness, Work onReady,
                std::shared_ptr<std::atomic<bool>> cancelled)
        : runner_(std::move(runner)), descriptor_(std::move(duplicate)), readiness_(readiness),
          onReady_(std::move(onReady)), cancelled_(std::move(cancelled)) {}

    void start() { wait(); }
    void stop() override {
        boost::system::error_code ignored;
        descriptor_.close(ignored);
    }

private:
    void wait() {
        descriptor_.async_wait(readiness_, [self = this->shared_from_this()](const boost::system::error_code& error) {
            if (error || *self->cancelled_ || !self->runner_.open()) return;
            self->runner_.run(self->onReady_, *self->cancelled_);
            if (*self->cancelled_ || !self->runner_.open()) return;
            self->wait();
        });
    }

    R runner_;
    boost::asio::posix::stream_descriptor descriptor_;
    boost::asio::posix::descriptor_base::wait_type readiness_;
    Work onReady_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

template <Home H, Runner R>
[[nodiscard]] Cancellable armTimer(const std::shared_ptr<H>& home, R runner, const TimerSpec& timer, Work work) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto source = std::make_shared<TimerSource<R>>(home->executor(), std::move(runner), std::move(work),
                                                   queue_rules::repeatInterval(timer), cancelled);
    home->track(source);
    // The deadline counts from now, however busy the queue is; arming touches the timer, which belongs to the
    // executor.
    const auto deadline = std::chrono::steady_clock::now() + queue_rules::firstDelay(timer);
    boost::asio::post(home->executor(), [source, deadline] { source->start(deadline); });
    return Cancellable(std::make_shared<Arming<H>>(home, source, std::move(cancelled)));
}

// `operation` names the watch in its errors.
template <Home H, Runner R>
[[nodiscard]] std::expected<Cancellable, WatchError> armWatch(const std::shared_ptr<H>& home, R runner, int descriptor,
                                                              boost::asio::posix::descriptor_base::wait_type readiness,
                                                              std::string_view operation, Work onReady) {
    if (auto watchable = queue_rules::checkWatchable(descriptor, operation); !watchable) {
        return std::unexpected(watchable.error());
    }
    const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return std::unexpected(WatchError{"dup", errno});
    boost::asio::posix::stream_descriptor stream(home->executor());
    boost::system::error_code error;
    stream.assign(duplicate, error);
    if (error) {
        ::close(duplicate);
        return std::unexpected(WatchError{"epoll_ctl", error.value()});
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto source = std::make_shared<WatchSource<R>>(std::move(runner), std::move(stream), readiness, std::move(onReady),
                                                   cancelled);
    home->track(source);
    boost::asio::post(home->executor(), [source] { source->start(); });
    return Cancellable(std::make_shared<Arming<H>>(home, source, std::move(cancelled)));
}

} // namespace mirelund::platform::asio_sources
