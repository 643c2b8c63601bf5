// The texts the schedules model hands the Schedules pane and the editor: row lines, notes, the footer and the
// notification-permission card. All read the model's observed fields and the current lists.

#include "AppFeature/Blocklists/QuotedListNames.h"
#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/DatePattern.h"
#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Schedules/ScheduleSync.h"
#include "AppFeature/Schedules/SchedulesSettingsModel.h"
#include "MirelundCore/AppValidator.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/ListNames.h"
#include "Platform/Runtime/Cancellation.h"

#include <algorithm>

namespace mirelund::app {
namespace {

// A start less than this long before the last read may not have been recorded by the daemon yet.
constexpr double kRunRecordingGrace = 20;

[[nodiscard]] std::string rowSeparator() { return std::string(Typography::separator); }

[[nodiscard]] std::vector<std::string> rowNamesOf(std::span<const BlocklistRef> refs) {
    std::vector<std::string> names;
    for (const auto& ref : refs) names.push_back(ref.name);
    return names;
}

[[nodiscard]] std::vector<std::string> rowNamesOf(std::span<const Blocklist> lists) {
    std::vector<std::string> names;
    for (const auto& list : lists) names.push_back(list.name);
    return names;
}

// Gives the part of the row after the date, starting with its own dash, so the caller adds no
// separator.
[[nodiscard]] std::string runOutcomeText(const ScheduleRun& run, const Schedule& schedule) {
    const std::string dash = " " + std::string(Typography::emDash) + " ";
    switch (run.outcome) {
    case ScheduleRun::Outcome::ran:
        // A run is called partial only when it fell short by at least a minute. For a 3600 s
        // schedule, 3540 s reads as "ran for …", while 3541 s reads as plain "ran", as does a run
        // with no recorded duration.
        if (run.duration && *run.duration <= schedule.duration - 60)
            return dash + "ran for " + LengthText::spelled(*run.duration) + " of the window";
        return dash + "ran";
    case ScheduleRun::Outcome::paused: return dash + "skipped, it was paused";
    case ScheduleRun::Outcome::sessionRunning: return dash + "skipped, a session was already running";
    case ScheduleRun::Outcome::windowNearlyOver: return dash + "skipped, too little of the window was left";
    case ScheduleRun::Outcome::ranWithoutApps:
        return dash + "ran, but its apps weren't blocked: the network filter wasn't on";
    case ScheduleRun::Outcome::noFilter: return dash + "skipped, the network filter wasn't on";
    }
    // Reached only for an outcome outside the listed cases. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point at a newly added one.
    return dash + "ran";
}

} // namespace

// Puts the days in the editor's order before comparing and joining them. An empty set gives an
// empty text.
std::string SchedulesSettingsModel::daysDescription(const Schedule& schedule) const {
    std::vector<int> days;
    for (const int day : ScheduleDraft::weekdayOrder)
        if (schedule.weekdays.contains(day)) days.push_back(day);
    // Numbers outside the week are still shown, as "?", so a damaged schedule does not read as a clean one.
    for (const int day : schedule.weekdays)
        if (day < 1 || day > 7) days.push_back(day);
    // These compare whole vectors, order included, so they depend on `weekdayOrder` running 2 to 7
    // and then 1, with 1 as Sunday. A stray number makes the vector longer and so rules out the
    // short names: 2 to 6 plus 9 is spelled out day by day, not shown as "Weekdays".
    if (days == std::vector<int>{2, 3, 4, 5, 6, 7, 1}) return "Every day";
    if (days == std::vector<int>{2, 3, 4, 5, 6}) return "Weekdays";
    if (days == std::vector<int>{7, 1}) return "Weekends";
    const auto calendar = dependencies_.calendar();
    std::string text;
    for (const int day : days) {
        if (!text.empty()) text += " ";
        text += ScheduleDraft::weekdaySymbol(day, calendar);
    }
    return text;
}

std::string SchedulesSettingsModel::rowDetail(const Schedule& schedule) const {
    auto text = daysDescription(schedule) + rowSeparator() + ClockTime::ofMinute(schedule.startMinute) +
                rowSeparator() + LengthText::spelled(schedule.duration);
    // Breaks that do not fit the schedule's length are left out of the row, by the same test the
    // editor and the missed-start text use.
    if (schedule.breaks && schedule.breaks->fits(schedule.duration)) text += rowSeparator() + "breaks";
    return text;
}

std::string SchedulesSettingsModel::nextRunDescription(const Schedule& schedule) const {
    return nextRunDescription(schedule, dependencies_.now());
}

// The paused check comes first, so a disabled schedule reads "Paused" even when it has no days.
std::string SchedulesSettingsModel::nextRunDescription(const Schedule& schedule, Date at) const {
    if (!schedule.isEnabled) return "Paused";
    const auto calendar = dependencies_.calendar();
    const auto next = schedule.nextOccurrence(at, calendar);
    if (!next) return "Never " + std::string(Typography::emDash) + " no days selected";
    const auto day = calendar.day(*next);
    // Compares calendar days, not elapsed time. At 23:30 a start at 00:15 is "tomorrow" although
    // it is 45 minutes away, and a start on the same weekday next week is not "today".
    const bool today = day && day == calendar.day(at);
    // Steps by a calendar day and not by 86400 seconds, since days on which the clocks change are
    // shorter or longer.
    const auto dayAfter = calendar.addingDays(1, at);
    const bool tomorrow = !today && day && dayAfter && day == calendar.day(*dayAfter);
    const auto locale = dependencies_.locale();
    if (today) return "Next: today at " + DatePattern::text(*next, "HH:mm", locale, calendar);
    if (tomorrow) return "Next: tomorrow at " + DatePattern::text(*next, "HH:mm", locale, calendar);
    return "Next: " + DatePattern::text(*next, "EEE HH:mm", locale, calendar);
}

std::optional<std::string> SchedulesSettingsModel::lastRunDescription(const Schedule& schedule) const {
    return lastRunDescription(schedule, dependencies_.now());
}

// Describes the schedule's latest start before `at`, or says nothing when there was none or its
// outcome is not yet known.
std::optional<std::string> SchedulesSettingsModel::lastRunDescription(const Schedule& schedule, Date at) const {
    const auto calendar = dependencies_.calendar();
    const auto previous = schedule.previousOccurrence(at, calendar);
    if (!previous) return std::nullopt;
    const auto locale = dependencies_.locale();
    // A recorded run counts only if it belongs to the latest start or a later one. An older run is
    // passed over, as showing it would hide that the latest start has no record.
    if (const auto run = stored().lastRun(schedule.id); run && run->occurrence >= *previous)
        return DatePattern::text(run->occurrence, "EEE HH:mm", locale, calendar) + runOutcomeText(*run, schedule);
    // "Did not run" is claimed only when the schedule was already in effect at that start and the
    // set was read at least 20 s after it. For a start at 09:00:00, a set read at 09:00:12 gives
    // no text, and one read at 09:00:20 without a record gives "did not run".
    const auto& fetched = fetchedAt();
    if (schedule.effectiveFrom && *previous >= *schedule.effectiveFrom && fetched &&
        *fetched >= *previous + kRunRecordingGrace)
        return DatePattern::text(*previous, "EEE HH:mm", locale, calendar) + " " + std::string(Typography::emDash) +
               " did not run";
    return std::nullopt;
}

// Turns the verdict of `ScheduleSync::link` into a sentence. The site count comes from the
// schedule's own copy, since that copy is what the daemon keeps blocking, and not from the lists
// as they are now.
std::optional<std::string> SchedulesSettingsModel::frozenNote(const Schedule& schedule) const {
    const auto domains = schedule.domains.size();
    const auto sitesPhrase =
        domains == 1 ? std::string("the 1 site it had") : "the " + std::to_string(domains) + " sites it had";
    const auto dash = " " + std::string(Typography::emDash) + " ";
    const auto verdict = ScheduleSync::link(schedule, dependencies_.lists->lists());
    using Link = ScheduleSync::Link;
    if (const auto* missing = std::get_if<Link::Missing>(&verdict.verdict)) {
        const bool one = missing->lists.size() == 1;
        return ListNames::quoted(rowNamesOf(missing->lists)) + (one ? " was" : " were") +
               " deleted. This schedule still blocks " + sitesPhrase + dash + "edit it to drop " +
               (one ? missing->lists.front().name : std::string("them")) + ".";
    }
    if (const auto* empty = std::get_if<Link::Empty>(&verdict.verdict)) {
        const bool one = empty->lists.size() == 1;
        return ListNames::quoted(rowNamesOf(empty->lists)) + (one ? " is" : " are") +
               " empty. This schedule still blocks " + sitesPhrase + ".";
    }
    if (const auto* over = std::get_if<Link::OverLimit>(&verdict.verdict)) {
        const bool sites = over->kind == Link::OverLimit::Kind::sites;
        // The limit quoted must match the kind of count in the verdict: sites go with the domain
        // validator's limit, apps with the app validator's.
        const auto limit = sites ? DomainValidator::maxDomains : AppValidator::maxApps;
        return ListNames::phrase(rowNamesOf(schedule.blocklists)) +
               (schedule.blocklists.size() == 1 ? " now has " : " now come to ") + std::to_string(over->count) +
               (sites ? " sites" : " apps") + ", over the " + std::to_string(limit) +
               " Mirelund can block at once. It still blocks " + sitesPhrase + ".";
    }
    // Stale and in-step schedules get no note: the first are sent again by a relink, the second
    // already match their lists.
    return std::nullopt;
}

// Builds a throwaway schedule from the draft's timing and compares it with the stored ones. Its
// lists, sites and breaks are left unset, as the draft may not be complete yet.
std::vector<Schedule> SchedulesSettingsModel::overlaps(const ScheduleDraft& draft) const {
    Schedule probe;
    // An edited draft keeps the id of its stored schedule, so the probe can be told to be the same
    // one; a new draft gets a random id that matches none.
    probe.id = draft.id.value_or(Uuid::random());
    probe.name = draft.name;
    probe.isEnabled = draft.isEnabled;
    probe.weekdays = draft.weekdays;
    probe.startMinute = draft.startMinute;
    probe.duration = draft.duration;
    return probe.overlaps(stored().schedules);
}

std::string SchedulesSettingsModel::missedFireExplanation(const ScheduleDraft& draft) const {
    // The end is counted in minutes from midnight of the starting day and may pass 1440: a start
    // at 1380 (23:00) lasting 7200 s gives 1380 + 120 = 1500. Seconds short of a full minute are
    // dropped.
    const int end = draft.startMinute + static_cast<int>(draft.duration / 60);
    auto text = "If your Mac is asleep or off at " + ClockTime::ofMinute(draft.startMinute) +
                ", Mirelund starts when it wakes and blocks the rest of the window. It never runs past " +
                ClockTime::ofMinute(end) + " unless you add time while it runs.";
    if (draft.breaks && draft.breaks->fits(draft.duration))
        text += " Breaks keep their times, and any already due are skipped.";
    return text;
}

// Appears only for a draft of a stored schedule with deleted lists, because `deletedLists` returns
// nothing for a new one.
std::optional<std::string> SchedulesSettingsModel::deletedNotice(const ScheduleDraft& draft) const {
    const auto deleted = deletedLists(draft);
    if (deleted.empty()) return std::nullopt;
    const bool one = deleted.size() == 1;
    return ListNames::quoted(rowNamesOf(deleted)) + (one ? " was" : " were") + " deleted " +
           std::string(Typography::emDash) + " saving drops " + (one ? "it" : "them") + " from this schedule.";
}

// Gives way to the permission card, so the pane does not speak about notifications twice, and
// stays silent while there are no schedules to talk about.
std::optional<std::string> SchedulesSettingsModel::footerNote() const {
    if (stored().isEmpty() || showsNotificationAsk()) return std::nullopt;
    if (warningsUnavailable())
        return "Notifications are off, so the five-minute warning before a session will not appear. Schedules still "
               "run.";
    return "Schedules run in the background, even with Mirelund closed. A warning appears five minutes before one "
           "starts.";
}

// A permission that was not read yet is an empty optional and does not equal `notAsked`, so the
// card stays hidden until `readPermission` has run. It also needs a prior start or save to have
// raised the question, and at least one of the two notifications switched on.
bool SchedulesSettingsModel::showsNotificationAsk() const {
    const auto ask = notificationAskState();
    return !needsInstall() && !unreadableReason() && notificationPermission() == NotificationPermission::notAsked &&
           (ask == NotificationAsk::afterStart || ask == NotificationAsk::afterSave) &&
           (notifiesBeforeSchedules() || notifiesWhenSessionEnds());
}

// The check above guarantees that `before` or `ends` is true, so `things` holds at least one entry
// and the message is never left without an ending.
std::optional<NotificationAskCard::ViewState> SchedulesSettingsModel::notificationAsk() const {
    if (!showsNotificationAsk()) return std::nullopt;
    const bool before = notifiesBeforeSchedules();
    const bool ends = notifiesWhenSessionEnds();
    std::vector<std::string> things;
    if (before) things.emplace_back("five minutes before a schedule starts");
    if (ends) things.emplace_back("when a block ends");
    std::string title;
    // With both notifications on, the title follows what raised the question: after a start it
    // speaks of the block's end, after a save of its start. With one on, both branches arrive at
    // that one.
    if (notificationAskState() == NotificationAsk::afterStart)
        title = ends ? "Know when a block ends" : "Know when a block starts";
    else title = before ? "Know when a block starts" : "Know when a block ends";
    std::string message;
    if (things == std::vector<std::string>{"when a block ends"}) {
        message = "Mirelund can tell you the moment a block is over.";
    } else {
        // With both on this reads "Mirelund can tell you five minutes before a schedule starts,
        // and when a block ends."
        message = "Mirelund can tell you ";
        for (std::size_t index = 0; index < things.size(); ++index)
            message += (index > 0 ? ", and " : "") + things[index];
        message += ".";
    }
    return NotificationAskCard::ViewState{std::move(title), std::move(message)};
}

boost::asio::awaitable<void> SchedulesSettingsModel::perform(NotificationAskCard::ViewAction action) {
    // Stored before the first await, so the card is gone at once and does not return if the
    // system's question is cancelled or declined.
    notificationAskState_.withLock(
        [](std::optional<std::string>& state) { state = std::string(rawValue(NotificationAsk::answered)); });
    if (action == NotificationAskCard::ViewAction::notNowTapped) co_return;
    (void)co_await dependencies_.notifications.requestAuthorization();
    // Reads the permission again instead of using the request's answer, which also updates
    // `warningsUnavailable_` and with it the footer.
    co_await readPermission();
}

// Does nothing before the first adopted set, or after a failed load: the error stops these
// repeated reads until another load clears it.
boost::asio::awaitable<void> SchedulesSettingsModel::refreshIfStale(Date at) {
    const auto fetched = fetchedAt();
    if (!fetched || needsInstall() || loadError()) co_return;
    const auto calendar = dependencies_.calendar();
    for (const auto& schedule : stored().schedules) {
        const auto previous = schedule.previousOccurrence(at, calendar);
        if (!previous) continue;
        // For a start at 09:00:00 this is 09:00:20. A set read at 08:55 is left alone at 09:00:10
        // and loaded again at 09:00:25; the new fetch time then lies past 09:00:20, so the same
        // start does not trigger another load.
        const auto recorded = *previous + kRunRecordingGrace;
        if (*fetched < recorded && recorded <= at) {
            (void)co_await load();
            // Must leave the loop here: `load` may have replaced the stored set whose schedules
            // are being iterated, and one read covers all of them anyway.
            co_return;
        }
    }
}

} // namespace mirelund::app
