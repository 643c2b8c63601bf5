#include "Platform/Runtime/TaskQueue.h"

#include "Platform/Runtime/Suspended.h"

#include <mutex>

namespace mirelund::platform {

struct TaskExecutor::Link {
    std::mutex mutex;
    SerialQueue* queue = nullptr; // cleared when the TaskQueue goes
    boost::asio::execution_context* context = nullptr;
};

boost::asio::execution_context& TaskExecutor::query(boost::asio::execution::context_t) const noexcept {
    return *link_->context;
}

void TaskExecutor::post(Work work) const {
    std::lock_guard lock(link_->mutex);
    if (link_->queue) link_->queue->post(std::move(work));
    // Otherwise `work` is destroyed after the lock is let go, as it is declared before it; destroying a
    // suspended task may post again.
}

TaskQueue::TaskQueue(SerialQueue& queue) : queue_(queue), link_(std::make_shared<TaskExecutor::Link>()) {
    link_->queue = &queue_;
    link_->context = &context_;
}

TaskQueue::~TaskQueue() {
    std::lock_guard lock(link_->mutex);
    link_->queue = nullptr;
}

namespace {

// Touched only on the queue: the timer fires there, and cancellation is signalled where the task runs.
struct Sleeping {
    detail::Suspended<> task;
    Cancellable timer;
};

} // namespace

boost::asio::awaitable<void> TaskQueue::sleep(Duration delay) const {
    return detail::suspendTask<>([&queue = queue_, delay](detail::Suspended<> task) {
        auto sleeping = std::make_shared<Sleeping>(Sleeping{std::move(task), {}});
        sleeping->task.whenCancelled([sleeping] {
            sleeping->timer.cancel();
            sleeping->task.abort();
        });
        sleeping->timer = queue.postAfter(delay, [sleeping] { sleeping->task.resume({}); });
    });
}

} // namespace mirelund::platform
