#include "AppFeature/Widget/WidgetClient.h"

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Schedules/ScheduleServices.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/AppDependencies.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Runtime/AsyncStream.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>

namespace mirelund::app {

namespace {

// An empty list means the schedules were read and there are none; an absent one would mean they
// could not be read.
boost::asio::awaitable<std::optional<std::vector<Schedule>>> noSchedules() { co_return std::vector<Schedule>{}; }

// The widgets' snapshot is an idle reader's concern: a session end re-reckoned within this of the written one
// is the same end.
constexpr double kEndTolerance = 5;

[[nodiscard]] WidgetReading liveReading(const platform::DependencyValues& values, platform::SharedValues& shared) {
    const auto draft = SessionDraft::kept(
        platform::Shared(shared, selectedListIDs).get(), platform::Shared(shared, selectedListID).get(),
        platform::Shared(shared, selectedDuration).get(), platform::Shared(shared, selectedBreaks).get());
    auto lists = values[blocklists]->lists();
    auto session = values[sessionMonitor]->session();
    // Only the lists chosen in the draft count here, so apps in an unselected list do not affect
    // the refusal.
    const bool blocksApps = !Blocklist::unionApps(draft.lists(lists)).empty();
    auto refusal = WidgetSnapshots::refusal(values[daemonRegistrar].currentStatus(), blocksApps,
                                            values[filterInstallerCalls]->configuration());
    return {draft, std::move(lists), std::move(session), std::move(refusal)};
}

boost::asio::awaitable<std::optional<std::vector<Schedule>>> liveSchedules(platform::DependencyValues values) {
    // With no daemon installed there is nobody to ask, and the answer is an empty list rather than
    // a failed read, so `writingNow` still writes.
    if (!values[daemonRegistrar].currentStatus().isInstalled()) co_return std::vector<Schedule>{};
    auto set = co_await values[daemonSchedules].schedules();
    if (!set) co_return std::nullopt;
    co_return std::move(set->schedules);
}

boost::asio::awaitable<void> running(WidgetClient client, platform::NotificationCenter& center,
                                     platform::SerialQueue& main) {
    // Room for one signal is enough: a signal says only that something changed, and the pass that
    // takes it reads everything afresh.
    auto [signals, feed] = platform::makeStream<bool>(1);
    // It starts true so that the first pass fetches the schedules. It is shared with the
    // observers, which set it before they yield, so the pass they wake finds it set.
    auto refresh = std::make_shared<std::atomic<bool>>(true);
    constexpr std::array kRefreshing{platform::Notifications::applicationDidBecomeActive, schedulesChanged,
                                     platform::Notifications::systemClockDidChange,
                                     platform::Notifications::systemTimeZoneDidChange};
    // Kept in the coroutine's frame, so the observations last as long as the run and go with it.
    std::vector<platform::Cancellable> observers;
    for (const auto name : kRefreshing) {
        observers.push_back(center.observe(name, [refresh, feed = feed] {
            refresh->store(true);
            feed.yield(true);
        }));
    }
    feed.yield(true);

    // The reading of a pass is tracked; the first later change of what it read signals once, and reads nothing
    // itself, so the tracking ends there until the next pass sets it up again.
    platform::ObservationScheduler scheduler(main);
    bool inPass = false;
    WidgetReading reading;
    platform::Observer tracking(scheduler, [&] {
        if (inPass) reading = client.reading();
        else feed.yield(true);
    });

    std::vector<Schedule> cached;
    std::optional<WidgetSnapshot> lastWritten;
    while (co_await signals.next()) {
        // The flag tells the tracking callback that this call is the pass's own and should read; a
        // call at any other time only signals.
        inPass = true;
        tracking.evaluate();
        inPass = false;
        // The flag is cleared before the wait, so a notification during the fetch sets it again
        // and the next pass fetches once more. A failed fetch keeps the earlier schedules.
        if (refresh->exchange(false)) {
            if (auto fetched = co_await client.schedules()) cached = std::move(*fetched);
        }
        // The time left and the clock are read together after the fetch, so a slow fetch does not
        // set them apart.
        const auto remaining = client.remaining();
        const auto now = client.now();
        const auto snapshot = WidgetSnapshots::make(reading, remaining, cached, now, client.calendar());
        if (!WidgetClient::changed(lastWritten, snapshot)) continue;
        if (!client.write(snapshot)) continue;
        lastWritten = snapshot;
        client.reload();
    }
}

boost::asio::awaitable<void> writingNow(WidgetClient client) {
    // The schedules are fetched first, so the reading and the times that follow are no older than
    // the fetch.
    const auto schedules = co_await client.schedules();
    if (!schedules) co_return;
    const auto reading = client.reading();
    const auto remaining = client.remaining();
    const auto now = client.now();
    if (client.write(WidgetSnapshots::make(reading, remaining, *schedules, now, client.calendar()))) client.reload();
}

} // namespace

boost::asio::awaitable<void> WidgetClient::run(platform::NotificationCenter& center,
                                               platform::SerialQueue& main) const {
    // The client is passed by value into the coroutine, so the task may outlive this object;
    // `center` and `main` are references and must outlive the task.
    return running(*this, center, main);
}

boost::asio::awaitable<void> WidgetClient::writeNow() const { return writingNow(*this); }

bool WidgetClient::changed(const std::optional<WidgetSnapshot>& last, const WidgetSnapshot& next) {
    if (!last) return true;
    // With a session on one side only or on neither, there are no two ends to compare, so plain
    // equality decides.
    if (!last->session || !next.session) return *last != next;
    auto compared = next;
    // The comparison is with the last written end, so small shifts cannot add up unseen: after 100
    // was written, 104 is skipped, but 108 is 8 away and counts as changed. The other fields must
    // still match exactly.
    if (std::abs(next.session->endsAt - last->session->endsAt) < kEndTolerance) {
        compared.session->endsAt = last->session->endsAt;
    }
    return compared != *last;
}

WidgetClient WidgetClient::unimplemented(platform::IssueReporter reportIssue) {
    auto report = [reportIssue](const char* operation) { reportIssue(platform::unimplementedIssue(operation)); };
    return {
        .reading =
            [report] {
                report("WidgetClient.reading");
                return WidgetReading{SessionDraft({}, 3'600, std::nullopt), {}, std::nullopt, std::nullopt};
            },
        .remaining = [report]() -> std::optional<double> {
            report("WidgetClient.remaining");
            return std::nullopt;
        },
        .schedules =
            [report] {
                report("WidgetClient.schedules");
                return noSchedules();
            },
        .now =
            [report] {
                report("WidgetClient.now");
                return Date::fromUnixSeconds(0);
            },
        .calendar =
            [report] {
                report("WidgetClient.calendar");
                return *Calendar::inZone("UTC");
            },
        .write = [report](const WidgetSnapshot&) -> std::expected<void, WidgetStoreError> {
            report("WidgetClient.write");
            // A failure rather than a quiet success keeps the callers from going on to `reload`.
            return std::unexpected(FileError{"open", "widget-snapshot.json", ENOENT});
        },
        .reload = [report] { report("WidgetClient.reload"); },
    };
}

// The monitor, time source and calendar are resolved once here, while `reading` and `schedules`
// look up their dependencies at each call. `shared` is held by reference and must outlive the
// client and its copies.
WidgetClient WidgetClient::live(platform::DependencyValues values, platform::SharedValues& shared,
                                widget::WidgetPlaces places) {
    const auto log = values[appEnvironment].logger("widget");
    return {
        .reading = [values, &shared] { return liveReading(values, shared); },
        .remaining = [monitor = values[sessionMonitor]] { return monitor->remaining(); },
        .schedules = [values] { return liveSchedules(values); },
        .now = [time = values[timeSource]] { return time->wallClock(); },
        .calendar = [calendar = values[scheduleCalendar]] { return calendar.calendar(); },
        .write = [container =
                      places.container](const WidgetSnapshot& snapshot) -> std::expected<void, WidgetStoreError> {
            std::error_code error;
            // A directory that already exists is no error, so this can run before each write;
            // other failures come back as a `FileError` instead of an exception.
            std::filesystem::create_directories(container, error);
            if (error) return std::unexpected(FileError{"mkdir", container.string(), error.value()});
            return WidgetStore{container}.write(snapshot);
        },
        .reload =
            [places, log] {
                if (auto rung = places.doorbells().post(widget::reloadDoorbell); !rung)
                    log.error(rung.error().describe());
            },
    };
}

} // namespace mirelund::app
