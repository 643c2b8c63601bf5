#pragma once

// The awaitable of a wait on one armed source (a timer descriptor, a virtual timer), for the forms of Alarms.
// Only their sources include this, so that Asio spreads to no other header.

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/Suspended.h"

#include <boost/system/error_code.hpp>

#include <expected>
#include <memory>
#include <utility>

namespace mirelund::platform::detail {

// Suspends the awaiting task on what `arm(settle)` arms: it gives the source's handle, or why none could be
// armed, and the source calls `settle(values...)` once it fires. The task resumes with the first outcome, fails
// with the arming's error, or aborts when it is cancelled; the source is disarmed in every case. Touched only on
// the task's queue, which must be the one the source fires on.
template <typename... Values, typename Arm>
[[nodiscard]] auto armedWait(Arm arm) {
    return suspendTask<Values...>([arm = std::move(arm)](Suspended<Values...> task) mutable {
        struct Waiting {
            Suspended<Values...> task;
            Cancellable armed;
        };
        // The source holds the wait until it settles or is disarmed, which breaks that hold.
        auto waiting = std::make_shared<Waiting>(Waiting{std::move(task), {}});
        waiting->task.whenCancelled([waiting] {
            waiting->armed.cancel();
            waiting->task.abort();
        });
        auto armed = arm([waiting](Values... values) {
            waiting->armed.cancel();
            waiting->task.resume({}, std::move(values)...);
        });
        if (!armed) {
            waiting->task.resume(boost::system::error_code(armed.error().errorNumber, boost::system::system_category()),
                                 Values{}...);
            return;
        }
        waiting->armed = std::move(*armed);
    });
}

} // namespace mirelund::platform::detail
