/*
 * Retries a schedules load for as long as the block-list store says a relink is owed. `run`
 * decides when to try, and `attempt` makes one try.
 */
#include "AppFeature/Schedules/ScheduleRelink.h"

#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/Cancellation.h"

namespace mirelund::app {

// `clock` and `center` are kept as references and must outlive this object.
ScheduleRelink::ScheduleRelink(std::shared_ptr<BlocklistStore> lists, const platform::TaskQueue& clock,
                               platform::NotificationCenter& center, SchedulesSettingsModel::Dependencies models)
    : lists_(std::move(lists)), clock_(clock), center_(center), models_(std::move(models)) {}

boost::asio::awaitable<bool> ScheduleRelink::attempt() {
    // Checked again on each try, since the debt may have been paid during a wait.
    if (!lists_->relinkOwed()) co_return true;
    SchedulesSettingsModel model(models_);
    if (!co_await model.load()) co_return false;
    lists_->relinked();
    co_return true;
}

boost::asio::awaitable<void> ScheduleRelink::run() {
    if (!lists_->relinkOwed()) co_return;
    // The buffer of one and the observer are set up before the first try, so an activation during
    // it is kept for the loop below.
    auto [activations, feed] = platform::makeStream<bool>(1);
    // Dropping the handle removes the observer, however run() ends.
    auto observer = center_.observe(platform::Notifications::applicationDidBecomeActive, [feed] { feed.yield(true); });
    try {
        if (co_await attempt()) co_return;
        co_await clock_.sleep(retryAfter);
        if (co_await attempt()) co_return;
        while (co_await activations.next())
            if (co_await attempt()) co_return;
    } catch (...) {
        // A cancelled wait ends the service and leaves the debt for the next launch.
        if (!platform::isCancellation(std::current_exception())) throw;
    }
}

} // namespace mirelund::app
