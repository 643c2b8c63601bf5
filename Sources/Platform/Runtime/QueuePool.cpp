#include "Platform/Runtime/QueuePool.h"

#include "Platform/Runtime/QueueRules.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace mirelund::platform {
namespace {

using Clock = std::chrono::steady_clock;

// What an event of the pool's epoll set stands for: the wake-up, the timers, or the watch of that key.
constexpr std::uint64_t kWakeKey = 0;
constexpr std::uint64_t kTimersKey = 1;
constexpr std::uint64_t kFirstWatchKey = 2;
// One event per wait: a thread runs the work an event brings before it waits again, and events it has not
// taken are left for the other threads, which would otherwise wait while it works.
constexpr int kEventsPerWait = 1;
// A queue with more work than this gives its thread to the next queue in line, and waits its turn again.
constexpr int kItemsPerTurn = 16;

} // namespace

// Every thread of the pool waits in the same epoll set, and the thread that an event wakes runs the work it
// brings itself: a watch's work on the thread that saw the descriptor ready, a timer's on the thread the
// timer woke. A readiness watch is armed for one report at a time (EPOLLONESHOT) and re-armed after its work,
// so that two threads never take the same readiness; an arrivals watch stays armed (EPOLLET) and costs no
// call between its runs. Posted work wakes one waiting thread. A queue's work runs on one thread at a time, so while
// one queue's item blocks, the others' events wake the threads still waiting.
struct QueuePool::Core {
    explicit Core(std::size_t most) : maxThreads(std::max<std::size_t>(most, 1)) {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        timers = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (epoll < 0 || wake < 0 || timers < 0) throw std::system_error(errno, std::system_category(), "QueuePool");
        add(wake, EPOLLIN, kWakeKey);
        add(timers, EPOLLIN, kTimersKey);
    }
    ~Core() {
        ::close(timers);
        ::close(wake);
        ::close(epoll);
    }

    // Nested, since the header names this struct and so its fields may not use this file's anonymous namespace.
    struct Armed;
    struct Lane;
    struct Timer;
    struct Watch;

    int epoll = -1;
    int wake = -1;
    int timers = -1;
    const std::size_t maxThreads;
    // Items running now, and threads started; a thread once started serves until the pool goes.
    std::atomic<std::size_t> busy{0};
    std::atomic<std::size_t> started{0};
    std::atomic<bool> stopping{false};
    std::mutex threadsMutex;
    std::vector<std::thread> threads;

    // Guards what follows.
    std::mutex mutex;
    // Lanes with work, waiting for a thread; each at most once.
    std::deque<std::shared_ptr<Lane>> ready;
    std::multimap<Clock::time_point, std::shared_ptr<Timer>> deadlines;
    // The deadline the timer descriptor is set for, if any; it may be earlier than the first one left.
    std::optional<Clock::time_point> timerSetFor;
    std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> watches;
    std::uint64_t nextWatchKey = kFirstWatchKey;

    void add(int descriptor, std::uint32_t events, std::uint64_t key) const {
        epoll_event event{events, {.u64 = key}};
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
            throw std::system_error(errno, std::system_category(), "epoll_ctl");
        }
    }

    void wakeOne() const {
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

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
                threads.emplace_back([this] { serveLoop(); });
            } catch (const std::system_error&) { return; }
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
        // Left unread, each wake-up reaches one more thread.
        for (std::size_t index = 0; index < serving.size(); ++index) wakeOne();
        for (auto& thread : serving) thread.join();
        // What is left in line or armed belongs to queues already gone.
        const std::lock_guard lock(mutex);
        ready.clear();
        deadlines.clear();
        watches.clear();
    }

    // A lane that has work and no thread joins the line; `wakeSomeone` unless the calling thread is about to
    // look at the line itself.
    void line(std::shared_ptr<Lane> lane, bool wakeSomeone) {
        {
            const std::lock_guard lock(mutex);
            ready.push_back(std::move(lane));
        }
        if (wakeSomeone) wakeOne();
    }

    [[nodiscard]] std::shared_ptr<Lane> nextInLine() {
        const std::lock_guard lock(mutex);
        if (ready.empty()) return nullptr;
        auto lane = std::move(ready.front());
        ready.pop_front();
        // More in line than this thread can take: another one takes the next.
        if (!ready.empty()) wakeOne();
        return lane;
    }

    // Under `mutex`: sets the timer descriptor for the first deadline, unless it fires before that anyway.
    void setTimerLocked() {
        if (deadlines.empty()) return;
        const auto first = deadlines.begin()->first;
        if (timerSetFor && *timerSetFor <= first) return;
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(first.time_since_epoch());
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(sinceEpoch.count() % 1'000'000'000);
        // A deadline of zero would disarm the descriptor; the clock's epoch is long past anyway.
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        if (::timerfd_settime(timers, TFD_TIMER_ABSTIME, &when, nullptr) == 0) timerSetFor = first;
    }

    void serveLoop();
    void fireTimers();
    void watchFired(std::uint64_t key);
};

// A timer or a watch armed on a lane; the lane disarms what is still armed when its queue goes.
struct QueuePool::Core::Armed : Disarmable {
    std::atomic<bool> cancelled{false};
};

// One queue's share of the pool. Its items wait in `items` and run one at a time on whichever thread takes
// the lane from the line; each holds `running` while it runs, so that the queue's end can wait for the item
// in progress. Once `stopped`, nothing of the queue runs any more.
struct QueuePool::Core::Lane : std::enable_shared_from_this<Lane> {
    Lane(std::string name, std::shared_ptr<Core> owner) : label(std::move(name)), core(std::move(owner)) {}

    std::string label;
    // Kept while the lane lives, so that what was armed on it can still be disarmed after the pool is gone.
    std::shared_ptr<Core> core;
    std::atomic<bool> stopped{false};
    std::atomic<std::thread::id> runner{};
    std::mutex running;

    std::mutex mutex;
    std::deque<Work> items;
    // In line or being run: whoever made it so runs the items added meanwhile.
    bool taken = false;
    std::vector<std::weak_ptr<Armed>> armed;

    // Adds an item; a lane that had none joins the line.
    void add(Work work, bool wakeSomeone) {
        {
            const std::lock_guard lock(mutex);
            items.push_back(std::move(work));
            if (std::exchange(taken, true)) return;
        }
        core->line(shared_from_this(), wakeSomeone);
    }

    // Adds an item; a lane that had none is taken by the calling thread, which then runs it, instead of
    // joining the line.
    [[nodiscard]] bool addAndTakeIfIdle(Work work) {
        const std::lock_guard lock(mutex);
        items.push_back(std::move(work));
        return !std::exchange(taken, true);
    }

    // On a thread of the pool: runs a turn of items, then leaves the lane or puts it back in line.
    void runTurn() {
        core->enter();
        for (int turn = 0;; ++turn) {
            Work work;
            {
                const std::lock_guard lock(mutex);
                if (items.empty() || stopped) {
                    taken = false;
                    break;
                }
                if (turn == kItemsPerTurn) {
                    core->leave();
                    return core->line(shared_from_this(), false);
                }
                work = std::move(items.front());
                items.pop_front();
            }
            const std::lock_guard lock(running);
            if (stopped) continue;
            runner = std::this_thread::get_id();
            work();
            runner = std::thread::id();
        }
        core->leave();
    }

    void track(const std::shared_ptr<Armed>& source) {
        const std::lock_guard lock(mutex);
        std::erase_if(armed, [](const auto& known) { return known.expired(); });
        armed.push_back(source);
    }

    // Drops the work still waiting and disarms what is armed; the items are destroyed outside the lock.
    void stop() {
        stopped = true;
        std::deque<Work> dropped;
        std::vector<std::weak_ptr<Armed>> disarming;
        {
            const std::lock_guard lock(mutex);
            dropped = std::exchange(items, {});
            disarming = std::exchange(armed, {});
        }
        for (const auto& source : disarming) {
            if (auto live = source.lock()) live->disarm();
        }
    }
};

struct QueuePool::Core::Timer final : Armed {
    Timer(std::weak_ptr<Lane> home, Work job, std::optional<Duration> every)
        : lane(std::move(home)), work(std::move(job)), interval(every) {}

    std::weak_ptr<Lane> lane;
    Work work;
    std::optional<Duration> interval;
    std::weak_ptr<Core> pool;
    Core* core = nullptr; // while `pool` lives
    // Guarded by the core's mutex.
    Clock::time_point deadline;
    bool inDeadlines = false;

    void disarm() noexcept override {
        cancelled = true;
        const auto alive = pool.lock();
        if (!alive) return;
        const std::lock_guard lock(core->mutex);
        unlistLocked();
    }

    // Under the core's mutex.
    void listLocked(Clock::time_point when, const std::shared_ptr<Timer>& self) {
        deadline = when;
        inDeadlines = true;
        core->deadlines.emplace(when, self);
        core->setTimerLocked();
    }
    void unlistLocked() {
        if (!std::exchange(inDeadlines, false)) return;
        auto [first, last] = core->deadlines.equal_range(deadline);
        for (auto entry = first; entry != last; ++entry) {
            if (entry->second.get() == this) {
                core->deadlines.erase(entry);
                return;
            }
        }
    }

    // On the lane: runs the work, and lists the next firing of a repeating timer.
    void fire(const std::shared_ptr<Timer>& self) {
        if (cancelled) return;
        work();
        const auto alive = pool.lock();
        if (!interval || cancelled || !alive) return;
        const std::lock_guard lock(core->mutex);
        if (!cancelled) listLocked(queue_rules::nextFiring(deadline, *interval, Clock::now()), self);
    }
};

struct QueuePool::Core::Watch final : Armed {
    Watch(std::weak_ptr<Lane> home, Work job, int watched, std::uint32_t readiness)
        : lane(std::move(home)), work(std::move(job)), descriptor(watched), events(readiness) {}

    // Readiness is reported once and re-armed after each run; arrivals are reported as they come, and a run
    // already waiting on the lane covers the ones that come before it starts.
    [[nodiscard]] bool watchesArrivals() const { return (events & EPOLLET) != 0; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // One the pool let go of at its end without a disarm.
    ~Watch() override {
        if (descriptor >= 0) ::close(descriptor);
    }

    std::weak_ptr<Lane> lane;
    Work work;
    // A duplicate of the caller's descriptor, closed once disarmed; guarded by the core's mutex.
    int descriptor;
    std::uint32_t events;
    std::weak_ptr<Core> pool;
    Core* core = nullptr; // while `pool` lives
    std::uint64_t key = 0;
    // An arrival's run waits on the lane.
    std::atomic<bool> waiting{false};

    void disarm() noexcept override {
        cancelled = true;
        const auto alive = pool.lock();
        if (!alive) return;
        const std::lock_guard lock(core->mutex);
        // Only the one that takes it out of the set closes it, so no other watch's number is touched.
        if (core->watches.erase(key) == 0) return;
        ::epoll_ctl(core->epoll, EPOLL_CTL_DEL, descriptor, nullptr);
        ::close(std::exchange(descriptor, -1));
    }

    // On the lane: runs the work, then waits for the next readiness unless disarmed meanwhile.
    void fire() {
        waiting = false;
        if (cancelled) return;
        work();
        if (watchesArrivals()) return;
        const auto alive = pool.lock();
        if (!alive) return;
        const std::lock_guard lock(core->mutex);
        if (cancelled || !core->watches.contains(key)) return;
        epoll_event event{events | EPOLLONESHOT, {.u64 = key}};
        ::epoll_ctl(core->epoll, EPOLL_CTL_MOD, descriptor, &event);
    }
};

void QueuePool::Core::serveLoop() {
    epoll_event events[kEventsPerWait];
    while (!stopping) {
        if (auto lane = nextInLine()) {
            lane->runTurn();
            continue;
        }
        const int count = ::epoll_wait(epoll, events, kEventsPerWait, -1);
        for (int index = 0; index < count && !stopping; ++index) {
            const auto key = events[index].data.u64;
            if (key == kWakeKey) {
                std::uint64_t ignored = 0;
                (void)!::read(wake, &ignored, sizeof ignored);
            } else if (key == kTimersKey) {
                fireTimers();
            } else {
                watchFired(key);
            }
        }
    }
}

// The due timers' work joins their lanes for this thread to run.
void QueuePool::Core::fireTimers() {
    std::uint64_t expirations = 0;
    (void)!::read(timers, &expirations, sizeof expirations);
    std::vector<std::shared_ptr<Timer>> due;
    {
        const std::lock_guard lock(mutex);
        timerSetFor.reset();
        const auto now = Clock::now();
        while (!deadlines.empty() && deadlines.begin()->first <= now) {
            due.push_back(std::move(deadlines.begin()->second));
            deadlines.erase(deadlines.begin());
            due.back()->inDeadlines = false;
        }
        setTimerLocked();
    }
    for (auto& timer : due) {
        auto lane = timer->lane.lock();
        if (!lane || lane->stopped || timer->cancelled) continue;
        lane->add([timer] { timer->fire(timer); }, false);
    }
}

// The watch's work joins its lane for this thread to run.
void QueuePool::Core::watchFired(std::uint64_t key) {
    std::shared_ptr<Watch> watch;
    {
        const std::lock_guard lock(mutex);
        const auto found = watches.find(key);
        if (found == watches.end()) return;
        watch = found->second;
    }
    auto lane = watch->lane.lock();
    if (!lane || lane->stopped || watch->cancelled) return;
    if (watch->watchesArrivals() && watch->waiting.exchange(true)) return;
    // Usually the lane is idle, and this thread runs it at once; a busy one runs the watch's turn after its own.
    if (lane->addAndTakeIfIdle([watch] { watch->fire(); })) lane->runTurn();
}

namespace {

using Lane = QueuePool::Core::Lane;

class PooledQueue final : public SerialQueue {
public:
    explicit PooledQueue(std::shared_ptr<Lane> lane) : lane_(std::move(lane)) {}

    ~PooledQueue() override {
        lane_->stop();
        if (!isCurrent()) { const std::lock_guard waitForItemInProgress(lane_->running); }
    }

    [[nodiscard]] const std::string& label() const override { return lane_->label; }

    void post(Work work) override {
        lane_->core->serve();
        lane_->add(std::move(work), true);
    }

    [[nodiscard]] Cancellable schedule(const TimerSpec& asked, Work work) override {
        auto& core = *lane_->core;
        core.serve();
        auto timer =
            std::make_shared<QueuePool::Core::Timer>(lane_, std::move(work), queue_rules::repeatInterval(asked));
        timer->pool = lane_->core;
        timer->core = &core;
        lane_->track(timer);
        {
            const std::lock_guard lock(core.mutex);
            timer->listLocked(Clock::now() + queue_rules::firstDelay(asked), timer);
        }
        return Cancellable(std::move(timer));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchReadable(int descriptor, Work onReadable) override {
        return watch(descriptor, EPOLLIN, "watchReadable", std::move(onReadable));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchWritable(int descriptor, Work onWritable) override {
        return watch(descriptor, EPOLLOUT, "watchWritable", std::move(onWritable));
    }

    [[nodiscard]] std::expected<Cancellable, WatchError> watchArrivals(int descriptor, Work onArrival) override {
        return watch(descriptor, EPOLLIN | EPOLLRDHUP | EPOLLET, "watchArrivals", std::move(onArrival));
    }

    [[nodiscard]] bool isCurrent() const override { return lane_->runner.load() == std::this_thread::get_id(); }

private:
    [[nodiscard]] std::expected<Cancellable, WatchError> watch(int descriptor, std::uint32_t events,
                                                               std::string_view operation, Work onReady) {
        if (auto watchable = queue_rules::checkWatchable(descriptor, operation); !watchable) {
            return std::unexpected(watchable.error());
        }
        auto& core = *lane_->core;
        core.serve();
        // Our own duplicate, so that closing it never closes the caller's; the readiness both report is the same.
        const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) return std::unexpected(WatchError{"dup", errno});
        auto watch = std::make_shared<QueuePool::Core::Watch>(lane_, std::move(onReady), duplicate, events);
        watch->pool = lane_->core;
        watch->core = &core;
        {
            const std::lock_guard lock(core.mutex);
            watch->key = core.nextWatchKey++;
            epoll_event event{watch->watchesArrivals() ? events : events | EPOLLONESHOT, {.u64 = watch->key}};
            if (::epoll_ctl(core.epoll, EPOLL_CTL_ADD, duplicate, &event) != 0) {
                const int error = errno;
                ::close(duplicate);
                return std::unexpected(WatchError{"epoll_ctl", error});
            }
            core.watches.emplace(watch->key, watch);
        }
        lane_->track(watch);
        return Cancellable(std::move(watch));
    }

    std::shared_ptr<Lane> lane_;
};

} // namespace

QueuePool::QueuePool(std::size_t threads) : core_(std::make_shared<Core>(threads)) {}

QueuePool::~QueuePool() { core_->stop(); }

std::unique_ptr<SerialQueue> QueuePool::makeQueue(std::string label) {
    return std::make_unique<PooledQueue>(std::make_shared<Lane>(std::move(label), core_));
}

} // namespace mirelund::platform
