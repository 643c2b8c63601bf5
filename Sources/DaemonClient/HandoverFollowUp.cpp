/*
 * Decides after each read whether one more look is due, and runs it as a cancellable sleeping
 * task. `plan` drops the pending look, updates the marks and calls `schedule` at most once; the
 * task then clears its handle and awaits the owner's refresh, which usually leads back to `plan`.
 * The marks keep that circle from going on for ever.
 */
#include "DaemonClient/HandoverFollowUp.h"

#include "DaemonClient/DaemonHandover.h"
#include "Platform/Runtime/Spawnable.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <chrono>
#include <exception>
#include <utility>

namespace mirelund::app {

namespace {

constexpr double kLookAfter = 30;

[[nodiscard]] platform::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(value));
}

} // namespace

// Shared by the follow-up and the task's completion handler, so the signal outlives the task even
// after `look_` is cleared.
struct HandoverFollowUp::Look {
    boost::asio::cancellation_signal signal;
};

void HandoverFollowUp::cancelLook() {
    mainQueueOnly_.check();
    if (auto pending = std::exchange(look_, nullptr)) pending->signal.emit(boost::asio::cancellation_type::terminal);
}

void HandoverFollowUp::plan(bool failed, std::optional<Date> dueSince, Date now, const Sleep& sleep, Refresh refresh,
                            const boost::asio::any_io_executor& executor) {
    mainQueueOnly_.check();
    cancelLook();
    if (!failed) lookedAfterFailure_ = false;
    if (!dueSince) {
        sawItFinishing_ = false;
        lookedPastTheGrace_ = false;
        // The mark is set only when the sleep ends, so a cancelled look does not count. A failure
        // at 0 s and another at 10 s move the look from 30 s to 40 s; if the read at 40 s fails
        // too, nothing more is planned until one succeeds.
        if (failed && !lookedAfterFailure_) schedule(kLookAfter, true, sleep, std::move(refresh), executor);
        return;
    }
    if (auto ahead = nextHandoverLook(*dueSince, now)) {
        sawItFinishing_ = true;
        schedule(*ahead, false, sleep, std::move(refresh), executor);
        return;
    }
    // An owner that already had a look planned within the handover needs no late one.
    if (sawItFinishing_ || lookedPastTheGrace_) return;
    lookedPastTheGrace_ = true;
    schedule(kLookAfter, false, sleep, std::move(refresh), executor);
}

void HandoverFollowUp::schedule(double after, bool afterFailure, const Sleep& sleep, Refresh refresh,
                                const boost::asio::any_io_executor& executor) {
    auto look = std::make_shared<Look>();
    look_ = look;
    // Captures nothing: the parameters are copied into the coroutine's frame and so survive this
    // lambda. The task writes the follow-up's fields, so `executor` must run on the main queue.
    auto looking = [](std::weak_ptr<HandoverFollowUp> weakSelf, Sleep sleeping, platform::Duration delay,
                      bool marksFailure, Refresh lookAgain) -> boost::asio::awaitable<void> {
        co_await sleeping(delay);
        if (auto self = weakSelf.lock()) {
            self->look_.reset();
            if (marksFailure) self->lookedAfterFailure_ = true;
        }
        co_await lookAgain();
    };
    platform::spawnTask(executor, looking(weak_from_this(), sleep, seconds(after), afterFailure, std::move(refresh)),
                        // A look ends by itself or by being cancelled; the owner's refresh logs its own failures.
                        boost::asio::bind_cancellation_slot(look->signal.slot(), [look](std::exception_ptr) {}));
}

} // namespace mirelund::app
