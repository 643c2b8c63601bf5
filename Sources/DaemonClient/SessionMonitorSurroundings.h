#pragma once

// What the session monitor asks of the application around it: whether the background component is enabled,
// what the hosts file blocks, the words and posting of its notices, and the preferences it reads and keeps.
// The application's models fill the record (their notices' words and the preference registry live with them);
// the registry's live form is the quiet one below until the application puts its own in place, and it reports
// that it was not supplied. Every operation is called on the main queue.

#include "DaemonClient/UserNotificationClient.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace mirelund::app {

// What the hosts file's block region holds: nothing readable, no region, at least one blocked name, or only
// its marker and comment lines.
enum class HostsRegionState { unreadable, absent, blocking, open };

struct SessionMonitorSurroundings {
    // The registrar's status is `enabled`: the component is installed and approved.
    std::function<bool()> componentEnabled;
    std::function<HostsRegionState()> hostsState;

    // The break notice due for the session at `consumed`, unless its identifier is among `posted`; `now` places
    // the time at which blocking resumes.
    std::function<std::optional<BreakNotification>(const SessionState& session, double consumed,
                                                   const std::set<std::string>& posted, Date now)>
        dueBreak;
    // The end notice of a session that ended `overdue` seconds before it was noticed, or nothing when that is
    // too late to be news.
    std::function<std::optional<SessionEndNotification>(const SessionState& ended, double overdue)> endNotice;
    // Deliver at once; a failure is the centre's and is not reported.
    std::function<boost::asio::awaitable<void>(BreakNotification)> postBreak;
    std::function<boost::asio::awaitable<void>(SessionEndNotification)> postSessionEnd;

    // "notifiesWhenSessionEnds", "notifiesOnBreaks" (both true by default).
    std::function<bool()> notifiesWhenSessionEnds;
    std::function<bool()> notifiesOnBreaks;
    // "hasSeenBlock": absent by default.
    std::function<std::optional<bool>()> hasSeenBlock;
    std::function<void(bool)> setHasSeenBlock;
    // "firstBlockEnd" as its case name ("waiting", "ended", "done"), absent by default.
    std::function<std::optional<std::string>()> firstBlockEnd;
    std::function<void(std::string)> setFirstBlockEnd;

    // Reads only: the component never enabled, the hosts file unreadable, no notice due and nothing posted,
    // the preferences at their defaults and nothing kept.
    [[nodiscard]] static SessionMonitorSurroundings quiet();

    // The record is its own registry key; the live form reports that the application supplied none and is
    // quiet. The test and preview forms are quiet: the monitor's own key already tells them to inject one.
    using Value = SessionMonitorSurroundings;
    [[nodiscard]] static Value liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static Value testValue(const platform::DependencyValues&) { return quiet(); }
    [[nodiscard]] static Value previewValue(const platform::DependencyValues&) { return quiet(); }
};
inline constexpr platform::Dependency<SessionMonitorSurroundings> sessionMonitorSurroundings;

} // namespace mirelund::app
