#pragma once

// What the application puts into the widget snapshot: the reading of its own state, and the pure builder that
// turns a reading, the time left, the schedules, the time and a calendar into the record the start widget
// shows. The digest of a choice of lists travels in the ready-to-start choice; a widget start recomputes it
// over the lists as they stand then, and refuses when the two differ.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Sessions/SessionDraft.h"
#include "DaemonClient/DaemonInstallationStatus.h"
#include "DaemonClient/FilterConfiguration.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/WidgetSnapshot.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirelund::app {

// The application's state as the widget needs it.
struct WidgetReading {
    SessionDraft draft;
    // All of the user's lists, in stored order.
    std::vector<Blocklist> lists;
    std::optional<SessionState> session;
    // Why no block can start from the widget now.
    std::optional<std::string> refusal;

    bool operator==(const WidgetReading&) const = default;
};

namespace WidgetSnapshots {

// "Apps need the network filter".
inline constexpr std::string_view appsNeedFilter = "Apps need the network filter";

// Without the time left, the session's end is reckoned from its unused time (never its whole length, which
// would put the end of a half-run session an hour late).
[[nodiscard]] WidgetSnapshot make(const WidgetReading& reading, std::optional<double> remaining,
                                  std::span<const Schedule> schedules, Date now, const Calendar& calendar);
// Absent when no chosen list exists any more.
[[nodiscard]] std::optional<WidgetSetup> setup(const WidgetReading& reading);
// SHA-256 as 64 lower-case hex digits over the lists' identifiers, sorted domains and sorted app rules.
[[nodiscard]] std::string digest(std::span<const Blocklist> lists);
// The enabled schedules' windows in progress or starting within the next day, by start.
[[nodiscard]] std::vector<WidgetSnapshot::Window> windows(std::span<const Schedule> schedules, Date now,
                                                          const Calendar& calendar);
// Why no block can start now, from the component's installation, whether the chosen lists block an app and
// the filter's configuration.
[[nodiscard]] std::optional<std::string> refusal(const DaemonInstallationStatus& status, bool blocksApps,
                                                 FilterConfiguration filter);

} // namespace WidgetSnapshots

} // namespace mirelund::app
