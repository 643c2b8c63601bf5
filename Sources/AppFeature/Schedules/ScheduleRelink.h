#pragma once

// Pays the block-list store's relink debt: when the store changed saved lists by itself at start-up, the
// schedules that copied those lists must be sent again or the next scheduled block would use the old sites.
// `run` tries at once through a fresh schedules model, once more 30 s later, and then once per activation of
// the application, until a try succeeds or its task is cancelled; only a success clears the debt. A launch in
// which the daemon never becomes reachable leaves the debt, kept in the store's record, to the next launch.
//
// Main thread only. Tries never overlap, and activations that arrive during a try collapse into one more try.
// A failed try reports nothing of its own: its model has recorded why.

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Schedules/SchedulesSettingsModel.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace mirelund::app {

class ScheduleRelink {
public:
    static constexpr platform::Duration retryAfter = std::chrono::seconds(30);

    // Each try builds its model from `models`; `clock` times the retry.
    ScheduleRelink(std::shared_ptr<BlocklistStore> lists, const platform::TaskQueue& clock,
                   platform::NotificationCenter& center, SchedulesSettingsModel::Dependencies models);

    // Returns at once when nothing is owed; otherwise when a try succeeded or the task was cancelled.
    [[nodiscard]] boost::asio::awaitable<void> run();

private:
    // True when nothing is owed any more.
    [[nodiscard]] boost::asio::awaitable<bool> attempt();

    std::shared_ptr<BlocklistStore> lists_;
    const platform::TaskQueue& clock_;
    platform::NotificationCenter& center_;
    SchedulesSettingsModel::Dependencies models_;
};

} // namespace mirelund::app
