#pragma once

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace mirelund::platform {

// Owns tasks that run on one TaskQueue until they end or the group cancels them, so that none is spawned and
// forgotten. A task that fails — by any exception but the cancellation the group asked for — is logged at
// error level with its name; a task that returns simply leaves the group. The group is used on its queue.
class TaskGroup {
public:
    TaskGroup(const TaskQueue& tasks, Logger logger);
    // Cancels the tasks still running; they end at their next suspension and their failures are still logged,
    // but nothing waits for them: await `join()` first for that.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Starts `task` on the queue at its next turn; in a group that was cancelled, it starts cancelled.
    void spawn(std::string name, boost::asio::awaitable<void> task);
    // Cancels every task, now and to come.
    void cancel();
    // Suspends until every task has ended; at once when none runs. Cancelling the joining task cancels the
    // group and still waits for every task to end, so join itself never fails — unless the joining task was
    // cancelled before it began to join, when it throws at once like every awaitable.
    [[nodiscard]] boost::asio::awaitable<void> join();

private:
    struct State;
    struct TaskEnd;
    TaskExecutor executor_;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
