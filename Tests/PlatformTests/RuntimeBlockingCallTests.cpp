#include "Platform/Runtime/BlockingCall.h"
#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "PlatformTests/HangGuard.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace mirelund::platform {
namespace {

// Blocking calls awaited by tasks on a live queue, with work that owns what it touches, as the live clients'
// work does.
struct LiveBlocking {
    LiveSerialQueue queue{"com.example.mirelund.tests.blocking"};
    TaskQueue tasks{queue};
    boost::asio::cancellation_signal signal;

    template <typename T>
    [[nodiscard]] std::future<T> start(boost::asio::awaitable<T> task) {
        return boost::asio::co_spawn(tasks.executor(), std::move(task),
                                     boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
    }
};

// Set when the work that holds it is destroyed; destroyed twice, the sanitizer build reports it.
struct Released {
    std::promise<void> promise;
    ~Released() { promise.set_value(); }
};

struct Sighting {
    std::thread::id thread;
    bool onQueue = false;
};

// Where the work ran, as a call's work would say it: on which thread, and whether on the task's queue.
[[nodiscard]] std::function<Sighting()> lookAround(const LiveSerialQueue& queue) {
    return [&queue, owned = std::make_shared<std::string>(64, 'x')] {
        return Sighting{std::this_thread::get_id(), queue.isCurrent()};
    };
}

// Where the work ran and where the task went on, through each of the three ways a call is set out.
boost::asio::awaitable<std::vector<Sighting>> sightings(const LiveSerialQueue& queue, std::function<Sighting()> look) {
    std::vector<Sighting> seen;
    auto onThread = blockingCall<Sighting>(look);
    seen.push_back(co_await std::move(onThread));
    seen.push_back({std::this_thread::get_id(), queue.isCurrent()});
    auto throughRunner = blockingThrough<Sighting>(blockingCall<void>, look);
    seen.push_back(co_await std::move(throughRunner));
    auto inPlace = blockingThrough<Sighting>({}, look);
    seen.push_back(co_await std::move(inPlace));
    co_return seen;
}

TEST(BlockingCall, RunsTheWorkOnAThreadOfItsOwnAndGoesOnOnTheTasksQueue) {
    LiveBlocking live;
    auto ended = live.start(sightings(live.queue, lookAround(live.queue)));
    ASSERT_TRUE(arrives(ended));
    const auto seen = ended.get();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[0].onQueue);
    EXPECT_TRUE(seen[1].onQueue) << "the task resumes on its own queue";
    EXPECT_NE(seen[0].thread, seen[1].thread);
    EXPECT_FALSE(seen[2].onQueue) << "through the live runner";
    EXPECT_TRUE(seen[3].onQueue) << "no runner: in place";
}

// Work that says when it has begun, then holds until the gate opens.
[[nodiscard]] boost::asio::awaitable<std::string>
heldWork(std::shared_ptr<std::promise<void>> begun, std::shared_future<void> gate, std::shared_ptr<Released> released) {
    return blockingCall<std::string>([begun, gate, released] {
        begun->set_value();
        gate.wait();
        return std::string(64, 'y');
    });
}

TEST(BlockingCall, ACancelledTaskGoesOnAtOnceWhileItsWorkRunsToItsEndAndIsReleasedOnce) {
    LiveBlocking live;
    auto begun = std::make_shared<std::promise<void>>();
    auto running = begun->get_future();
    std::promise<void> opening;
    auto released = std::make_shared<Released>();
    auto gone = released->promise.get_future();
    auto ended = live.start(heldWork(begun, opening.get_future().share(), std::move(released)));
    ASSERT_TRUE(arrives(running));
    live.queue.post([&] { live.signal.emit(boost::asio::cancellation_type::terminal); });
    ASSERT_TRUE(arrives(ended)) << "the task waits for the held work";
    try {
        (void)ended.get();
        ADD_FAILURE() << "a cancelled call returned";
    } catch (...) { EXPECT_TRUE(isCancellation(std::current_exception())); }
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the work still runs";
    opening.set_value();
    EXPECT_TRUE(arrives(gone));
}

} // namespace
} // namespace mirelund::platform
