#pragma once

// The `task` modifier: work that runs while a view is shown. The host starts the task on its TaskQueue (the
// main queue's) when the node appears, cancels it when the node goes, and cancels and starts it again when
// `id` is no longer `==` to the one it was started for. Cancellation reaches the task at its next suspension,
// as everywhere on the runtime; a task that fails with anything else is logged by the host. Every task runs
// on the main queue whatever its priority: the priority is kept with the view for the record only.
//
//     text(state.title).task(withTask(state.listIdentifier, TaskPriority::utility, [model] {
//         return model->loadIcons();                  // boost::asio::awaitable<void>
//     }))
//
// Only views that run tasks include this header, as it brings the coroutine headers.

#include "Platform/Ui/Modifiers.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace mirelund::platform::ui {

struct TaskBody {
    std::function<boost::asio::awaitable<void>()> start;
};

template <class Id>
[[nodiscard]] ViewTaskRequest withTask(Id id, TaskPriority priority,
                                       std::function<boost::asio::awaitable<void>()> start) {
    return ViewTaskRequest{AnyValue(std::move(id)), priority,
                           std::make_shared<const TaskBody>(TaskBody{std::move(start)})};
}

} // namespace mirelund::platform::ui
