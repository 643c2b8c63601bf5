/*
 * Connects the session monitor to the application's preferences, notices and notification client
 * by filling a struct of callbacks. The monitor asks through these when it needs a setting, a
 * notice to post or a record of the first block. The caller's functions are passed on unchanged.
 */
#include "AppFeature/Sessions/AppSessionSurroundings.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Sessions/BreakNotice.h"
#include "AppFeature/Sessions/SessionEnd.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "Platform/Preferences/Shared.h"

namespace mirelund::app {

SessionMonitorSurroundings appSessionSurroundings(platform::SharedValues& shared, std::string locale, Calendar calendar,
                                                  std::function<bool()> componentEnabled,
                                                  std::function<HostsRegionState()> hostsState,
                                                  UserNotificationClient notifications) {
    using platform::Shared;
    Shared endsOn(shared, notifiesWhenSessionEnds);
    Shared breaksOn(shared, notifiesOnBreaks);
    Shared seen(shared, hasSeenBlock);
    Shared firstEnd(shared, firstBlockEndPreference);
    // Designated initializers must follow the order in which the struct declares its members, so a
    // new callback has to go in at its declared place.
    return {
        .componentEnabled = std::move(componentEnabled),
        .hostsState = std::move(hostsState),
        .dueBreak =
            [locale = std::move(locale), calendar = std::move(calendar)](
                const SessionState& session, double consumed, const std::set<std::string>& posted, Date now) {
                // The inner lambda borrows now, the locale and the calendar by reference, so it is
                // valid only while this call runs.
                return BreakNotice::due(session, consumed, posted, [&](double left) {
                    // Rounded down like the card's resume time, so both name the same minute.
                    return ClockTime::text(MinuteRounding::roundedDownToMinute(now + left), locale, calendar);
                });
            },
        .endNotice = [](const SessionState& ended, double overdue) -> std::optional<SessionEndNotification> {
            // No value means the end came too long ago to be worth a notification.
            if (!SessionEnd::isNews(overdue)) return std::nullopt;
            return SessionEnd::notification(ended);
        },
        .postBreak = notifications.postBreak,
        .postSessionEnd = notifications.postSessionEnd,
        .notifiesWhenSessionEnds = [endsOn] { return endsOn.get(); },
        .notifiesOnBreaks = [breaksOn] { return breaksOn.get(); },
        .hasSeenBlock = [seen] { return seen.get(); },
        .setHasSeenBlock = [seen](bool value) { seen.set(value); },
        .firstBlockEnd = [firstEnd] { return firstEnd.get(); },
        .setFirstBlockEnd = [firstEnd](std::string value) { firstEnd.set(std::move(value)); },
    };
}

} // namespace mirelund::app
