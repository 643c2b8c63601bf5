#pragma once

#include "Platform/Runtime/Suspended.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mirelund::platform {

// Runs `work`, which blocks (a subprocess, a file read), on a thread of its own and resumes the awaiting task
// on its own queue with the result. Cancelling the task resumes it at once with the cancellation; the work
// still runs to its end on its thread, so it must be bounded and own everything it touches, and its result is
// then dropped.
template <typename T>
[[nodiscard]] auto blockingCall(std::function<T()> work) {
    return detail::suspendTask<T>([work = std::move(work)](detail::Suspended<T> task) mutable {
        struct Waiter {
            std::mutex mutex;
            detail::Suspended<T> task;
        };
        auto waiter = std::make_shared<Waiter>();
        waiter->task = std::move(task);
        waiter->task.whenCancelled([weak = std::weak_ptr<Waiter>(waiter)] {
            if (auto live = weak.lock()) {
                std::lock_guard lock(live->mutex);
                live->task.abort();
            }
        });
        std::thread([waiter, work = std::move(work)]() mutable {
            auto result = work();
            std::lock_guard lock(waiter->mutex);
            waiter->task.resume({}, std::move(result));
        }).detach();
    });
}

} // namespace mirelund::platform
