#pragma once

#include "DaemonClient/DaemonConnection.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleSet.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <vector>

namespace mirelund::app {

// How the application reads and saves the weekly schedules, over a connection separate from the session
// client's, so that either can be lost or dropped without the other. Called from any task; the live form
// works on the main queue and passes failures through unchanged.
struct DaemonScheduleClient {
    std::function<boost::asio::awaitable<DaemonResult<ScheduleSet>>()> schedules;
    // Takes the whole list to be stored; answers the set the daemon stored.
    std::function<boost::asio::awaitable<DaemonResult<ScheduleSet>>(std::vector<Schedule> schedules)> saveSchedules;

    [[nodiscard]] static DaemonScheduleClient live(DaemonConnection::Settings settings);
    // An empty set; saving reports `reportIssue` and fails as unimplemented.
    [[nodiscard]] static DaemonScheduleClient test(IssueReporter reportIssue);
    // An empty set; saving answers a set of exactly the schedules given.
    [[nodiscard]] static DaemonScheduleClient preview();

    // The record is its own registry key: live with a connection of its own, apart from the session client's,
    // built on the environment's root and queues; the test form reports to the registry's issue reporter.
    using Value = DaemonScheduleClient;
    [[nodiscard]] static DaemonScheduleClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static DaemonScheduleClient testValue(const platform::DependencyValues& values);
    [[nodiscard]] static DaemonScheduleClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<DaemonScheduleClient> daemonSchedules;

} // namespace mirelund::app
