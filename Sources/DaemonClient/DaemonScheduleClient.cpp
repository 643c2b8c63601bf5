/*
 * Builds the record that reads and saves schedules. A live call hops to the main queue and there
 * asks a connection shared by both operations through a box; the test and preview forms answer
 * from memory with no connection. Each `live` call makes its own box, which keeps this connection
 * apart from others.
 */
#include "DaemonClient/DaemonScheduleClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/MainActorBox.h"
#include "DaemonClient/OnMain.h"

#include <memory>

namespace mirelund::app {

namespace {

// Takes the list by value so that it lives in the coroutine's frame, since the body runs only once
// awaited.
boost::asio::awaitable<DaemonResult<ScheduleSet>> holding(std::vector<Schedule> schedules) {
    co_return ScheduleSet{ScheduleSet::currentSchemaVersion, std::move(schedules), {}, {}};
}

} // namespace

DaemonScheduleClient DaemonScheduleClient::live(DaemonConnection::Settings settings) {
    // The operations capture this by reference, so the queue must outlive every copy of the
    // record.
    const auto& main = settings.main;
    auto box = std::make_shared<MainActorBox<DaemonConnection>>(
        [settings] { return std::make_unique<DaemonConnection>(settings); });
    return {
        [&main, box] { return onMain(main, [box] { return box->value().schedules(); }); },
        [&main, box](std::vector<Schedule> schedules) {
            // The list moves into the inner closure because the outer call returns before the save
            // has run.
            return onMain(main,
                          [box, schedules = std::move(schedules)] { return box->value().saveSchedules(schedules); });
        },
    };
}

DaemonScheduleClient DaemonScheduleClient::test(IssueReporter reportIssue) {
    return {
        [] { return holding({}); },
        [reportIssue](std::vector<Schedule>) {
            return unimplemented<ScheduleSet>(reportIssue, "DaemonScheduleClient.saveSchedules");
        },
    };
}

DaemonScheduleClient DaemonScheduleClient::preview() {
    return {
        [] { return holding({}); },
        [](std::vector<Schedule> schedules) { return holding(std::move(schedules)); },
    };
}

DaemonScheduleClient DaemonScheduleClient::liveValue(const platform::DependencyValues& values) {
    return live(values[appEnvironment].daemonConnection(values));
}

DaemonScheduleClient DaemonScheduleClient::testValue(const platform::DependencyValues& values) {
    return test(values.issueReporter());
}

} // namespace mirelund::app
