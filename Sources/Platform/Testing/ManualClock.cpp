#include "Platform/Testing/ManualClock.h"

#include "Platform/Clocks/ArmedWait.h"
#include "Platform/Runtime/QueueRules.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <thread>

namespace mirelund::platform::testing {

struct ManualClock::State {
    // One piece of work on one queue: a posted item, a timer or a descriptor watch.
    struct Armed {
        std::uint64_t queue = 0;
        Work work;
        bool cancelled = false; // guarded by the clock's mutex, as is `waiting`
        bool waiting = false;   // a watch whose run is already queued
    };

    // The clock a timer's deadline is on: the queues' timers count monotonic time, the alarms the other two.
    enum class Counting { monotonic, boot, wall };

    struct Timer {
        std::shared_ptr<Armed> armed;
        std::string label;
        Duration deadline;
        std::uint64_t order = 0;
        std::optional<Duration> interval;
        Leeway leeway;
        Counting counting = Counting::monotonic;
        // A wall alarm's: set when a jump of the wall clock ended it before its moment.
        std::shared_ptr<bool> clockWasSet;
    };

    struct Watch {
        std::shared_ptr<Armed> armed;
        int descriptor = -1;
        short readiness = POLLIN; // or POLLOUT
    };

    // Anything released under the mutex is destroyed only after it is let go, since destroying work may cancel
    // other work and so take the mutex again.
    using Released = std::vector<std::shared_ptr<Armed>>;

    mutable std::mutex mutex;
    Duration now{0};
    Duration bootAhead{0}; // the boot clock less the monotonic time: the time spent suspended
    WallTime wallAtZero;   // the wall clock less the monotonic time
    std::uint64_t nextOrder = 0;
    std::uint64_t nextQueue = 0;
    std::deque<std::shared_ptr<Armed>> ready;
    std::vector<Timer> timers;
    std::vector<Watch> watches;
    std::vector<std::shared_ptr<Armed>> clockObservers;
    bool advancing = false;
    std::optional<std::uint64_t> runningQueue;
    std::thread::id runningThread;

    // Takes everything that `matches` out of the lists and marks it cancelled. Called with the mutex held.
    template <typename Matches>
    void remove(Matches matches, Released& released) {
        auto drop = [&](auto& list, auto armedOf) {
            std::erase_if(list, [&](auto& entry) {
                auto& armed = armedOf(entry);
                if (!matches(*armed)) return false;
                armed->cancelled = true;
                released.push_back(armed);
                return true;
            });
        };
        drop(ready, [](std::shared_ptr<Armed>& armed) -> std::shared_ptr<Armed>& { return armed; });
        drop(timers, [](Timer& timer) -> std::shared_ptr<Armed>& { return timer.armed; });
        drop(watches, [](Watch& watch) -> std::shared_ptr<Armed>& { return watch.armed; });
        drop(clockObservers, [](std::shared_ptr<Armed>& armed) -> std::shared_ptr<Armed>& { return armed; });
    }

    // When `timer` falls due on the monotonic time, as long as no suspension or clock set comes between.
    [[nodiscard]] Duration due(const Timer& timer) const {
        switch (timer.counting) {
        case Counting::monotonic: break;
        case Counting::boot: return timer.deadline - bootAhead;
        case Counting::wall: return timer.deadline - wallAtZero.time_since_epoch();
        }
        return timer.deadline;
    }

    // The wall clock jumped, as it does at a set and, for the kernel's timers, at a wake: every wall alarm ends
    // early and every clock-change observer runs. Called with the mutex held.
    void wallClockJumped() {
        std::erase_if(timers, [&](Timer& timer) {
            if (timer.counting != Counting::wall) return false;
            *timer.clockWasSet = true;
            ready.push_back(timer.armed);
            return true;
        });
        for (auto& observer : clockObservers) {
            if (observer->waiting) continue;
            observer->waiting = true;
            ready.push_back(observer);
        }
    }

    // Queues a run of every watch whose descriptor is ready now. Called with the mutex held.
    void pollWatches() {
        std::vector<pollfd> polled;
        for (const auto& watch : watches) polled.push_back({watch.descriptor, watch.readiness, 0});
        if (polled.empty() || ::poll(polled.data(), polled.size(), 0) <= 0) return;
        for (std::size_t index = 0; index < polled.size(); ++index) {
            auto& armed = watches[index].armed;
            const short wanted = watches[index].readiness | POLLHUP | POLLERR;
            if ((polled[index].revents & wanted) == 0 || armed->waiting) continue;
            armed->waiting = true;
            ready.push_back(armed);
        }
    }

    // Runs ready items, and what they post in turn, until nothing is ready.
    void drain() {
        for (;;) {
            std::shared_ptr<Armed> next;
            {
                std::lock_guard lock(mutex);
                if (ready.empty()) pollWatches();
                if (ready.empty()) return;
                next = std::move(ready.front());
                ready.pop_front();
                if (next->cancelled) continue;
                next->waiting = false;
                runningQueue = next->queue;
                runningThread = std::this_thread::get_id();
            }
            struct Finished {
                State& state;
                ~Finished() {
                    std::lock_guard lock(state.mutex);
                    state.runningQueue.reset();
                }
            } finished{*this};
            next->work();
        }
    }

    // Moves the soonest timer due by `target` onto the ready list and advances time to it; false if none is.
    bool fireNext(Duration target) {
        std::lock_guard lock(mutex);
        auto soonest = std::min_element(timers.begin(), timers.end(), [this](const Timer& a, const Timer& b) {
            return std::pair(due(a), a.order) < std::pair(due(b), b.order);
        });
        if (soonest == timers.end() || due(*soonest) > target) {
            now = std::max(now, target);
            return false;
        }
        now = std::max(now, due(*soonest));
        ready.push_back(soonest->armed);
        if (soonest->interval) {
            soonest->deadline = queue_rules::nextFiring(soonest->deadline, *soonest->interval, now);
            soonest->order = nextOrder++;
        } else {
            timers.erase(soonest);
        }
        return true;
    }
};

namespace {

using State = ManualClock::State;
using Armed = State::Armed;
using Timer = State::Timer;
using Released = State::Released;

class ManualArming final : public Disarmable {
public:
    ManualArming(std::weak_ptr<State> state, std::weak_ptr<Armed> armed)
        : state_(std::move(state)), armed_(std::move(armed)) {}

    void disarm() noexcept override {
        auto state = state_.lock();
        auto armed = armed_.lock();
        if (!state || !armed) return;
        Released released;
        std::lock_guard lock(state->mutex);
        armed->cancelled = true;
        state->remove([&](const Armed& candidate) { return &candidate == armed.get(); }, released);
    }

private:
    std::weak_ptr<State> state_;
    std::weak_ptr<Armed> armed_;
};

class ManualQueue final : public SerialQueue {
public:
    ManualQueue(std::shared_ptr<State> state, std::uint64_t id, std::string label)
        : state_(std::move(state)), id_(id), label_(std::move(label)) {}

    ~ManualQueue() override {
        Released released;
        std::lock_guard lock(state_->mutex);
        state_->remove([this](const Armed& armed) { return armed.queue == id_; }, released);
    }

    [[nodiscard]] const std::string& label() const override { return label_; }
    [[nodiscard]] std::uint64_t id() const { return id_; }

    void post(Work work) override {
        std::lock_guard lock(state_->mutex);
        state_->ready.push_back(std::make_shared<Armed>(Armed{id_, std::move(work)}));
    }

    [[nodiscard]] Cancellable schedule(const TimerSpec& timer, Work work) override {
        const auto interval = queue_rules::repeatInterval(timer);
        auto armed = std::make_shared<Armed>(Armed{id_, std::move(work)});
        std::lock_guard lock(state_->mutex);
        state_->timers.push_back(
            {armed, label_, state_->now + queue_rules::firstDelay(timer), state_->nextOrder++, interval, timer.leeway});
        return Cancellable(std::make_shared<ManualArming>(state_, armed));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchReadable(int descriptor, Work onReadable) override {
        return watch(descriptor, POLLIN, "watchReadable", std::move(onReadable));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchWritable(int descriptor, Work onWritable) override {
        return watch(descriptor, POLLOUT, "watchWritable", std::move(onWritable));
    }

    [[nodiscard]] bool isCurrent() const override {
        std::lock_guard lock(state_->mutex);
        return state_->runningQueue == id_ && state_->runningThread == std::this_thread::get_id();
    }

private:
    [[nodiscard]] std::expected<Cancellable, WatchError> watch(int descriptor, short readiness,
                                                               std::string_view operation, Work onReady) {
        if (auto watchable = queue_rules::checkWatchable(descriptor, operation); !watchable) {
            return std::unexpected(watchable.error());
        }
        auto armed = std::make_shared<Armed>(Armed{id_, std::move(onReady)});
        std::lock_guard lock(state_->mutex);
        state_->watches.push_back({armed, descriptor, readiness});
        return Cancellable(std::make_shared<ManualArming>(state_, armed));
    }

    std::shared_ptr<State> state_;
    std::uint64_t id_;
    std::string label_;
};

} // namespace

ManualClock::ManualClock(WallTime wallStart) : state_(std::make_shared<State>()) { state_->wallAtZero = wallStart; }

ManualClock::~ManualClock() = default;

std::unique_ptr<SerialQueue> ManualClock::makeQueue(std::string label) {
    std::lock_guard lock(state_->mutex);
    return std::make_unique<ManualQueue>(state_, state_->nextQueue++, std::move(label));
}

Duration ManualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

void ManualClock::advance(Duration by) {
    Duration target;
    {
        std::lock_guard lock(state_->mutex);
        // A nested advance would run later work in the middle of earlier work.
        if (state_->advancing) throw std::logic_error("ManualClock advanced from work it is running");
        state_->advancing = true;
        target = state_->now + std::max(by, Duration::zero());
    }
    struct Done {
        State& state;
        ~Done() {
            std::lock_guard lock(state.mutex);
            state.advancing = false;
        }
    } done{*state_};
    for (;;) {
        state_->drain();
        if (!state_->fireNext(target)) return;
    }
}

std::vector<PendingTimer> ManualClock::pendingTimers() const {
    std::lock_guard lock(state_->mutex);
    auto timers = state_->timers;
    std::sort(timers.begin(), timers.end(), [this](const Timer& a, const Timer& b) {
        return std::pair(state_->due(a), a.order) < std::pair(state_->due(b), b.order);
    });
    std::vector<PendingTimer> pending;
    for (const auto& timer : timers) pending.push_back({timer.label, state_->due(timer), timer.interval, timer.leeway});
    return pending;
}

WallTime ManualClock::wallClock() const {
    std::lock_guard lock(state_->mutex);
    return state_->wallAtZero + state_->now;
}

Duration ManualClock::bootClock() const {
    std::lock_guard lock(state_->mutex);
    return state_->now + state_->bootAhead;
}

void ManualClock::suspend(Duration asleep) {
    jump([asleep = std::max(asleep, Duration::zero())](State& state) {
        state.bootAhead += asleep;
        state.wallAtZero += asleep;
    });
}

void ManualClock::setWallClock(WallTime to) {
    jump([to](State& state) { state.wallAtZero = to - state.now; });
}

void ManualClock::jump(const std::function<void(State&)>& move) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->advancing) throw std::logic_error("ManualClock moved from work it is running");
        move(*state_);
        state_->wallClockJumped();
    }
    // What the jump ended, and the boot alarms now past, run at once.
    advance(Duration::zero());
}

namespace {

class ManualAlarms final : public Alarms {
public:
    ManualAlarms(std::shared_ptr<State> state, std::uint64_t queue, std::string label)
        : state_(std::move(state)), queue_(queue), label_(std::move(label)) {}

    // The waits hold no pointer to this object, which may go before they are awaited.
    [[nodiscard]] boost::asio::awaitable<AlarmWake> waitUntil(WallTime moment) override {
        return detail::armedWait<AlarmWake>([where = where(), moment](auto settle) {
            auto clockWasSet = std::make_shared<bool>(false);
            return arm(where, State::Counting::wall, moment.time_since_epoch(), clockWasSet,
                       [settle, clockWasSet] { settle(*clockWasSet ? AlarmWake::clockChanged : AlarmWake::reached); });
        });
    }

    [[nodiscard]] boost::asio::awaitable<void> sleep(Duration length) override {
        return detail::armedWait<>([where = where(), length](auto settle) {
            Duration deadline;
            {
                std::lock_guard lock(where.state->mutex);
                deadline = where.state->now + where.state->bootAhead + std::max(length, Duration::zero());
            }
            return arm(where, State::Counting::boot, deadline, nullptr, [settle] { settle(); });
        });
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> observeClockChanges(std::function<void()> onChange) override {
        auto armed = std::make_shared<Armed>(Armed{queue_, [onChange = std::move(onChange)] { onChange(); }});
        std::lock_guard lock(state_->mutex);
        state_->clockObservers.push_back(armed);
        return Cancellable(std::make_shared<ManualArming>(state_, armed));
    }

private:
    struct Where {
        std::shared_ptr<State> state;
        std::uint64_t queue;
        std::string label;
    };
    [[nodiscard]] Where where() const { return {state_, queue_, label_}; }

    [[nodiscard]] static std::expected<Cancellable, WatchError>
    arm(const Where& where, State::Counting counting, Duration deadline, std::shared_ptr<bool> clockWasSet, Work work) {
        auto armed = std::make_shared<Armed>(Armed{where.queue, std::move(work)});
        std::lock_guard lock(where.state->mutex);
        where.state->timers.push_back({armed, where.label, deadline, where.state->nextOrder++, std::nullopt,
                                       Leeway::strict(), counting, std::move(clockWasSet)});
        return Cancellable(std::make_shared<ManualArming>(where.state, armed));
    }

    std::shared_ptr<State> state_;
    std::uint64_t queue_;
    std::string label_;
};

} // namespace

std::shared_ptr<Alarms> ManualClock::makeAlarms(SerialQueue& queue) {
    auto* manual = dynamic_cast<ManualQueue*>(&queue);
    if (!manual) throw std::logic_error("ManualClock alarms run on one of its own queues");
    return std::make_shared<ManualAlarms>(state_, manual->id(), queue.label());
}

} // namespace mirelund::platform::testing
