/*
 * Runs the window's sending and a timed sleep as two parallel children that share one Reply. Each
 * child catches its own exceptions and then calls answer, so the first to end answers the quit and
 * the other finds nothing left to call.
 */
#include "AppFeature/Shell/ListEditsAtQuit.h"

#include "DaemonClient/AlarmsKey.h"
#include "Platform/Clocks/Alarms.h"
#include "Platform/Runtime/Spawnable.h"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirelund::app {

struct ListEditsAtQuit::Reply {
    std::function<void()> call;

    void answer() {
        if (!call) return;
        // Taken and cleared before the call, so an answer that arrives during it does nothing. The
        // explicit null is needed because a moved-from std::function need not be empty.
        auto taken = std::move(call);
        call = nullptr;
        taken();
    }
};

// Takes the function by value, so the coroutine keeps its own copy even if setWindow replaces the
// window while the sending runs.
boost::asio::awaitable<void> ListEditsAtQuit::sendingThenAnswering(std::function<boost::asio::awaitable<void>()> send,
                                                                   std::shared_ptr<Reply> reply) {
    try {
        co_await send();
    } catch (...) {
        // A sending that fails still answers the quit; the lists keep the relink they owe.
    }
    reply->answer();
}

boost::asio::awaitable<void> ListEditsAtQuit::boundingThenAnswering(Sleep sleep, std::shared_ptr<Reply> reply) {
    try {
        co_await sleep(bound);
    } catch (...) {
        // A cancelled bound has ended all the same.
    }
    reply->answer();
}

boost::asio::awaitable<void> ListEditsAtQuit::send(std::function<void()> then) {
    mainQueueOnly_.check();
    if (!window_) {
        then();
        co_return;
    }
    auto reply = std::make_shared<Reply>(Reply{std::move(then)});
    auto executor = co_await boost::asio::this_coro::executor;
    // A sending of half a second answers at 0.5 s and this wait ends at 2 s; one of five seconds
    // is answered at 2 s and the wait ends at 5 s.
    co_await boost::asio::experimental::make_parallel_group(
        platform::spawnTask(executor, sendingThenAnswering(window_->send, reply), boost::asio::deferred),
        platform::spawnTask(executor, boundingThenAnswering(sleep_, reply), boost::asio::deferred))
        .async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
}

ListEditsAtQuitKey::Value ListEditsAtQuitKey::liveValue(const platform::DependencyValues& values) {
    return std::make_shared<ListEditsAtQuit>(
        [alarms = values[alarms]](platform::Duration length) { return alarms->sleep(length); });
}

// The queue is captured by reference, unlike the alarms above, so it must outlive the object
// returned here.
ListEditsAtQuitKey::Value ListEditsAtQuitKey::previewValue(const platform::DependencyValues& values) {
    return std::make_shared<ListEditsAtQuit>(
        [&tasks = values.main()](platform::Duration length) { return tasks.sleep(length); });
}

} // namespace mirelund::app
