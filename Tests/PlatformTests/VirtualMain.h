#pragma once

// The application's main queue on a virtual clock, and a request made on it as the daemon client makes one, for
// the tests of tasks racing deadlines and of their cancellation.

#include "Platform/Runtime/OneShot.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Runtime/Within.h"
#include "Platform/Testing/ManualClock.h"

#include <memory>
#include <optional>
#include <string>

namespace mirelund::platform {

struct VirtualMain {
    testing::ManualClock clock;
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
};

// The message goes out, its answer comes back by callback into a OneShot, and the wait races that answer against
// a deadline.
inline boost::asio::awaitable<std::optional<std::string>> request(const TaskQueue& tasks, int& sent,
                                                                  OneShot<std::string> reply, Duration limit) {
    ++sent;
    co_return co_await within(tasks, limit, reply.wait());
}

} // namespace mirelund::platform
