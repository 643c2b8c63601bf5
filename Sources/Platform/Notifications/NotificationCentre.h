#pragma once

// The application's notification centre: shows notices through the desktop's notification server and keeps
// what the application has planned and shown.
//
// - A request without a trigger is shown at once. A request with a calendar trigger is pending until its next
//   local weekday and time, when it is shown and, if it repeats, planned for the week after; a pending request
//   whose identifier is added again is replaced. Triggers fire on the centre's own timers, so only while the
//   application runs: pending requests last as long as the centre. An occurrence found more than a minute
//   late (the machine slept through it, or the clock was set forward) is skipped rather than shown late.
// - A notice shown under an identifier already shown takes the place of the earlier one on the desktop.
// - Every notice has the server's normal urgency; a time-sensitive one stays on screen for a minute.
// - Authorization is the server's presence: a server on the bus is `authorized`, no bus or no server `denied`
//   (nothing can be shown); `notDetermined` is never answered, as there is no one to ask.
// - Server calls run one at a time on `bus`, which may block on them; no other queue ever does. Awaiting
//   operations resume on the awaiting task's queue. Destroying the centre disarms its timers; server calls
//   already queued still finish.

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "Platform/Notifications/NotificationRequest.h"
#include "Platform/Notifications/NotificationServer.h"
#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

class NotificationCentre {
public:
    struct Settings {
        std::shared_ptr<NotificationServer> server;
        SerialQueue& bus;
        // Where triggers fire: the application's main queue.
        SerialQueue& timers;
        // The wall clock and the calendar that triggers are reckoned in; read at each planning.
        std::function<Date()> now;
        std::function<Calendar()> calendar;
        // Puts a notice's title and body into this system's words as it leaves for the server; absent: as
        // given. Called on the bus queue.
        std::function<std::string(std::string_view)> wording;
    };

    explicit NotificationCentre(Settings settings);
    ~NotificationCentre();
    NotificationCentre(const NotificationCentre&) = delete;
    NotificationCentre& operator=(const NotificationCentre&) = delete;

    [[nodiscard]] boost::asio::awaitable<NotificationAuthorization> authorization() const;
    // The same, answered on the bus queue: for readers that are no task.
    void authorization(std::move_only_function<void(NotificationAuthorization)> answer) const;
    // Granted when a server is there; an error when none is.
    [[nodiscard]] boost::asio::awaitable<std::expected<bool, NotificationError>> requestAuthorization() const;

    // Pending requests' identifiers, in the order they were added.
    [[nodiscard]] std::vector<std::string> pendingIdentifiers() const;
    // Unknown identifiers are ignored; shown notices stay.
    void removePending(const std::vector<std::string>& identifiers);
    // Identifiers of the notices shown, in order of identifier.
    [[nodiscard]] std::vector<std::string> deliveredIdentifiers() const;

    // Shows the request at once, or plans it by its trigger. Fails when a notice to show now did not reach the
    // server, or a trigger names no real weekday and time.
    [[nodiscard]] boost::asio::awaitable<std::expected<void, NotificationError>> add(NotificationRequest request);

    // The next time after `after` that `trigger` falls on in `calendar`.
    [[nodiscard]] static std::optional<Date> nextOccurrence(const Calendar& calendar, const CalendarTrigger& trigger,
                                                            Date after);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
