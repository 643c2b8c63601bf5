#pragma once

// The application's side of the widgets: reads its state, fetches the schedules, writes the widget snapshot
// into the widgets' app group and asks the widget host for new timelines of the start widget.
//
// `run` keeps the snapshot current for as long as the application runs. It wakes at its start, when the
// application becomes active, after a schedule save in this process, when the clock is set or the time zone
// changes (each of these also fetches the schedules again), and on any change of a value its last reading read
// (the session, the lists, the filter's configuration, the set-up preferences). It has no timer: the snapshot
// carries absolute times. It writes only a snapshot that differs from the one it last wrote (a session end that
// moved less than 5 s counts as unchanged), and reloads only after a write that succeeded; a failed write is
// dropped, so a later wake writes again. Signals that come during a pass leave one more pass.
//
// `writeNow` builds and writes once, whatever was written before; it writes nothing when the schedules cannot
// be read. Everything runs on the main queue.

#include "AppFeature/Widget/WidgetSnapshots.h"
#include "MirelundCore/WidgetStore.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Preferences/SharedValues.h"
#include "WidgetFeature/WidgetPlaces.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace mirelund::app {

struct WidgetClient {
    std::function<WidgetReading()> reading;                                                  // main
    std::function<std::optional<double>()> remaining;                                        // main
    std::function<boost::asio::awaitable<std::optional<std::vector<Schedule>>>()> schedules; // absent: unread
    std::function<Date()> now;
    std::function<Calendar()> calendar;
    std::function<std::expected<void, WidgetStoreError>(const WidgetSnapshot&)> write;
    std::function<void()> reload;

    // Until its task is cancelled; then it stops observing `center`.
    [[nodiscard]] boost::asio::awaitable<void> run(platform::NotificationCenter& center,
                                                   platform::SerialQueue& main) const;
    [[nodiscard]] boost::asio::awaitable<void> writeNow() const;

    // Whether `next` must be written after `last`.
    [[nodiscard]] static bool changed(const std::optional<WidgetSnapshot>& last, const WidgetSnapshot& next);

    // Each operation reports itself and gives a neutral answer: an empty reading (no list, an hour, no breaks),
    // no time left, no schedules, 1970, a Gregorian calendar; `write` fails.
    [[nodiscard]] static WidgetClient unimplemented(platform::IssueReporter reportIssue);
    // Over the registry's session monitor, list store, registrar, filter installer, schedule client, time
    // source and schedule calendar, the preferences in `shared`, and the widgets' places.
    [[nodiscard]] static WidgetClient live(platform::DependencyValues values, platform::SharedValues& shared,
                                           widget::WidgetPlaces places);

    using Value = WidgetClient;
    [[nodiscard]] static WidgetClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
};
inline constexpr platform::Dependency<WidgetClient> widgetClient;

} // namespace mirelund::app
