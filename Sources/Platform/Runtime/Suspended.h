#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <system_error>
#include <utility>

namespace mirelund::platform::detail {

// A task suspended in one of this layer's operations, which complete with an error code and `Values`. It is
// resumed at most once, and always by posting to the executor the task runs on, never inline: whoever
// resumes it — a settle on another thread, a timer, a cancellation — never runs the task in the middle of
// its own work. An empty one (default-made or exchanged out) resumes nothing. Destroying one that still
// waits destroys the task's frames.
template <typename... Values>
class Suspended {
public:
    Suspended() = default;

    template <typename Handler>
    explicit Suspended(Handler handler) : slot_(boost::asio::get_associated_cancellation_slot(handler)) {
        auto executor = boost::asio::get_associated_executor(handler);
        resume_ = [handler = std::move(handler), executor](boost::system::error_code error, Values... values) mutable {
            boost::asio::post(executor,
                              [handler = std::move(handler), error, ... values = std::move(values)]() mutable {
                                  std::move(handler)(error, std::move(values)...);
                              });
        };
    }

    [[nodiscard]] bool waiting() const { return static_cast<bool>(resume_); }

    // Runs `onCancel` when the waiting task is cancelled, on the task's own queue. It may run after the task
    // was resumed by other means, so it must find out whether there is still anything to cancel.
    template <typename OnCancel>
    void whenCancelled(OnCancel onCancel) {
        if (!slot_.is_connected()) return;
        slot_.assign([onCancel = std::move(onCancel)](boost::asio::cancellation_type) mutable { onCancel(); });
    }

    void resume(boost::system::error_code error, Values... values) {
        if (auto resume = std::exchange(resume_, nullptr)) resume(error, std::move(values)...);
    }
    void abort() { resume(boost::asio::error::operation_aborted, Values{}...); }

private:
    boost::asio::cancellation_slot slot_;
    std::move_only_function<void(boost::system::error_code, Values...)> resume_;
};

// The awaitable of one of this layer's operations, completing with `Values` or throwing the error: when a task
// awaits it, `start` receives the task as a Suspended and arranges for it to be resumed. It is no coroutine,
// so an operation keeps no pointer to the object it belongs to; it is the plain function of rule 2 in
// Platform/Runtime/CoroutineShape.h.
template <typename... Values, typename Start>
[[nodiscard]] auto suspendTask(Start start) {
    auto initiation = [start = std::move(start)](auto handler) mutable {
        start(Suspended<Values...>(std::move(handler)));
    };
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                       void(boost::system::error_code, Values...)>(std::move(initiation),
                                                                                   boost::asio::use_awaitable);
}

} // namespace mirelund::platform::detail
