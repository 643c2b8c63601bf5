#pragma once

// Tasks run to their end on a live queue served by a thread of its own, for the paths that hop to other
// threads and so cannot run on the virtual clock.

#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "PlatformTests/HangGuard.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <stdexcept>

namespace mirelund::app::removalTesting {

struct LiveTasks {
    platform::LiveSerialQueue queue{"com.example.mirelund.tests.removal"};
    platform::TaskQueue tasks{queue};

    // The task's value, or what it threw; a task that hangs fails the test with an exception.
    template <class T>
    [[nodiscard]] T run(boost::asio::awaitable<T> task) {
        auto ended = boost::asio::co_spawn(tasks.executor(), std::move(task), boost::asio::use_future);
        if (!platform::arrives(ended)) throw std::logic_error("the task on the live queue did not end");
        return ended.get();
    }
};

} // namespace mirelund::app::removalTesting
