#pragma once

// Posts the last call a minute before each weekly block. The daemon starts the block on its own; this only
// warns. A plan reads the schedules, sleeps until a minute before the next start, checks again that the
// schedule still starts then and that no running session already covers the start, and posts; then it looks
// past that start for the next one. The application becoming active, a schedule save, a clock change and a time
// zone change each drop the plan and start a fresh one.
//
// Main thread only. At most one plan runs. Every failure ends quietly: a component not enabled or a failed
// read ends the plan until the next wake-up; a failed re-check skips that start. The identifier last posted is
// kept in memory, so one process never announces a start twice, also when a re-plan lands in its last 90 s; a
// relaunch may announce it again.

#include "AppFeature/Schedules/LastCall.h"
#include "AppFeature/Schedules/ScheduleServices.h"
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/UserNotificationClient.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Clocks/Alarms.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::app {

class LastCallService : public std::enable_shared_from_this<LastCallService> {
public:
    struct Dependencies {
        DaemonScheduleClient schedules;
        // Its current session only.
        DaemonSessionClient daemon;
        // Whether the background component is registered and enabled.
        std::function<bool()> componentEnabled;
        UserNotificationClient notifications;
        std::function<Calendar()> calendar;
        // The wall clock.
        std::function<Date()> date;
        // The plan's task runs here: the main queue.
        const platform::TaskQueue& clock;
        // Its waits for the moment of a notice, on the same queue: they hold across suspend and clock sets.
        std::shared_ptr<platform::Alarms> alarms;
        platform::SharedValues& sharedValues;
        platform::NotificationCenter& center;
        platform::Logger log;
    };

    // How a sleep to a wall-clock time ended.
    enum class Wake { alreadyPast, reached, cancelled };

    explicit LastCallService(Dependencies dependencies);

    // Plans at once and again on every wake-up; ends only when its task is cancelled, dropping the plan.
    [[nodiscard]] boost::asio::awaitable<void> run();
    // Drops the current plan and starts a new one.
    void refresh();

    [[nodiscard]] const std::optional<std::string>& postedID() const { return postedID_; }

private:
    [[nodiscard]] static boost::asio::awaitable<void> planning(std::weak_ptr<LastCallService> service);
    [[nodiscard]] boost::asio::awaitable<void> keepCalling();
    // Waits until the wall clock reads `until`. A machine asleep at that moment wakes to it at once; a clock set
    // (or a wake) before it ends the wait early, and the wait measures the wall clock again and waits for what
    // remains.
    [[nodiscard]] boost::asio::awaitable<Wake> sleep(Date until);
    [[nodiscard]] boost::asio::awaitable<void> postIfDue(const LastCall::Planned& planned);

    Dependencies dependencies_;
    platform::Shared<bool> notifiesBeforeSchedules_;
    std::unique_ptr<platform::TaskGroup> plan_;
    std::optional<std::string> postedID_;
};

} // namespace mirelund::app
