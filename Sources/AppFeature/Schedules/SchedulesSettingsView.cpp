/*
 * Turns the schedules model into plain values that a view can draw and compare, without changing
 * the model or keeping state. `unavailable` decides first whether a message takes the list's
 * place; when it returns nothing, `rows` describes the schedules for the given time. `footer` is
 * worked out separately, so its status can accompany either of them. `viewState` joins these with
 * the card, while a caller may also ask for the parts one by one.
 */
#include "AppFeature/Schedules/SchedulesSettingsView.h"

#include "AppFeature/Formatting/Typography.h"
#include "MirelundCore/ListNames.h"

#include <cmath>

namespace mirelund::app {

namespace {

// `now` affects the wording of the last and next run; the other fields come from the schedule and
// the model's present state.
[[nodiscard]] SchedulesSettings::Row scheduleRowOf(const SchedulesSettingsModel& model, const Schedule& schedule,
                                                   Date now) {
    SchedulesSettings::Row row;
    row.id = schedule.id;
    row.name = schedule.name;
    row.isEnabled = schedule.isEnabled;
    // Names what a press would do, so it is the opposite of the present state.
    row.switchHelp = schedule.isEnabled ? "Pause this schedule" : "Resume this schedule";
    row.detail = model.rowDetail(schedule);
    row.lastRun = model.lastRunDescription(schedule, now);
    row.nextRun = model.nextRunDescription(schedule, now);
    const auto lists = model.lists(schedule);
    // At most three badges: a schedule with five lists found gets the first three, while its text
    // below still names all five.
    for (std::size_t index = 0; index < lists.size() && index < 3; ++index)
        row.badges.push_back(lists[index].identity());
    std::vector<std::string> names;
    // Taken from the schedule's own references, not from `lists`, so a list that no longer exists
    // is still named.
    for (const auto& ref : schedule.blocklists) names.push_back(ref.name);
    row.listNames = ListNames::phrase(names);
    row.frozenNote = model.frozenNote(schedule);
    return row;
}

} // namespace

SchedulesSettings::ViewState SchedulesSettings::viewState(const SchedulesSettingsModel& model, Date now) {
    ViewState state;
    state.card = model.notificationAsk();
    if (auto shown = unavailable(model)) state.content = std::move(*shown);
    else state.content = rows(model, now);
    state.footer = footer(model);
    return state;
}

// The order of the checks matters, as the first match wins and several can hold at once. An empty
// result means there is at least one schedule to list.
std::optional<SchedulesSettings::ContentUnavailable>
SchedulesSettings::unavailable(const SchedulesSettingsModel& model) {
    // The pane recognises this button by its title, so it has to be built from addTitle.
    const ContentUnavailable::Action add{std::string(addTitle), model.canWrite()};
    // Comes first and offers no button, since the remedy lies in the menu the text points to.
    if (model.needsInstall()) {
        return ContentUnavailable{
            "Not set up yet", "gearshape.arrow.trianglehead.2.clockwise.rotate.90",
            "Schedules need Mirelund's background component, which starts sessions when the app is closed. Open the "
            "Mirelund menu to finish setting it up.",
            std::nullopt, std::nullopt};
    }
    if (const auto& reason = model.unreadableReason()) {
        return ContentUnavailable{
            "Your schedules couldn't be read", "calendar.badge.exclamationmark",
            "Mirelund set the file aside rather than act on something it couldn't read, so none of them will run "
            "until they're added again.",
            *reason, add};
    }
    // A load error takes over the page only while no schema is known. With one known, the list
    // stays and the error appears in the footer alone.
    if (!model.daemonSchema() && model.loadError()) {
        return ContentUnavailable{
            "Your schedules couldn't be read", "exclamationmark.triangle",
            "Mirelund couldn't get them from its background component, so it won't change anything until it can.",
            *model.loadError(), ContentUnavailable::Action{"Try Again", !model.isBusy()}};
    }
    // Checked last, so that an empty set caused by one of the cases above isn't reported as having
    // no schedules.
    if (model.schedules().empty()) {
        return ContentUnavailable{"No schedules", "calendar",
                                  "A schedule starts a session for you " + std::string(Typography::emDash) +
                                      " every weekday at 09:00, say " + std::string(Typography::emDash) +
                                      " whether or not Mirelund is open.",
                                  std::nullopt, add};
    }
    return std::nullopt;
}

// Keeps the model's order and gives all rows the same `now`, so their times agree.
std::vector<SchedulesSettings::Row> SchedulesSettings::rows(const SchedulesSettingsModel& model, Date now) {
    std::vector<Row> rows;
    for (const auto& schedule : model.schedules()) rows.push_back(scheduleRowOf(model, schedule, now));
    return rows;
}

SchedulesSettings::Footer SchedulesSettings::footer(const SchedulesSettingsModel& model) {
    Footer footer;
    // The limit is exclusive: one below maxCount still allows an addition, and at maxCount the
    // button goes off.
    footer.addEnabled = model.canWrite() && model.schedules().size() < Schedule::maxCount;
    // One status at a time: a load error hides a save error, and either hides the note.
    if (const auto& error = model.loadError()) footer.status = Footer::Warning{*error};
    else if (const auto& failure = model.saveError()) footer.status = Footer::Warning{*failure};
    else if (auto note = model.footerNote()) footer.status = Footer::Note{std::move(*note)};
    footer.isBusy = model.isBusy();
    return footer;
}

std::string SchedulesSettings::deleteTitle(const std::optional<Schedule>& deleting) {
    // The pane asks for the title on each drawing, also when no dialog is open.
    if (!deleting) return {};
    return "Delete " + Typography::quoted(deleting->name) + "?";
}

// Floor, not truncation, so times before the reference date round down too: 125.5 gives 120, and
// -30 gives -60 rather than 0, which would lie after `now`.
Date SchedulesSettings::timelineStart(Date now) { return Date{std::floor(now.sinceReferenceDate / 60) * 60}; }

} // namespace mirelund::app
