/*
 * Reduces the schedules to one of four contents when the state is built, then draws that content
 * in a titled box. Next starts are found in the schedules' calendar, sorted, cut to the limit and
 * worded in the reader's calendar. Rows hold finished text, so drawing needs no clock, and "Today"
 * stays as written until a new state is built.
 */
#include "AppFeature/Now/ComingUpView.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/WeekdayNames.h"
#include "DesignSystem/SectionBox.h"
#include "DesignSystem/WindowFont.h"
#include "Platform/Ui/View.h"

#include <algorithm>
#include <utility>

namespace mirelund::app {

using namespace platform::ui;

namespace {

// Days since 1970-01-01 of a Gregorian day, so that two days of one calendar can be counted apart.
[[nodiscard]] long long dayNumber(const CalendarDay& day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last in its year.
    const long long year = day.month <= 2 ? day.year - 1 : day.year;
    // An era is 400 years. Division truncates toward zero, so negative years are shifted first:
    // year -1 gives era -1 and year 399 of it, not era 0.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    // March is month 0 here. The fraction gives the days before a month: 155 / 5 = 31 for April,
    // 308 / 5 = 61 for May.
    const long long dayOfYear = (153 * (day.month + (day.month > 2 ? -3 : 9)) + 2) / 5 + day.day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in an era, and 719468 moves day 0 to 1970-01-01. That date has
    // era 4, year 369 and day 306, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// Lists named "Social" and "News" give "Social + News"; a schedule without lists gives an empty
// text.
[[nodiscard]] std::string joinedListNames(const Schedule& schedule) {
    std::string joined;
    for (const auto& list : schedule.blocklists) {
        if (!joined.empty()) joined += " + ";
        joined += list.name;
    }
    return joined;
}

// The row is identified by its schedule's id, so it stays the same row when the order changes.
[[nodiscard]] Node rowView(const ComingUpView::Row& row, const Font& note) {
    return vstack(HorizontalAlignment::leading, 2,
                  {hstack(VerticalAlignment::center, std::nullopt,
                          {text(row.name).fontWeight(FontWeight::medium), spacer(),
                           text(row.when).font(note).foregroundStyle(HierarchicalStyle::secondary)}),
                   text(row.lists).font(note).foregroundStyle(HierarchicalStyle::secondary)})
        .id(row.id.text());
}

} // namespace

ComingUpView::ViewState::ViewState(const std::optional<std::vector<Schedule>>& schedules, bool isUnavailable, Date now,
                                   const Calendar& scheduleCalendar, const Calendar& readerCalendar,
                                   std::string_view locale) {
    if (!schedules) {
        content = isUnavailable ? Content{Unavailable{}} : Content{Checking{}};
        return;
    }
    // The pointers refer to the caller's vector and are used only inside this constructor; the
    // rows copy what they need.
    std::vector<std::pair<const Schedule*, Date>> upcoming;
    for (const auto& schedule : *schedules) {
        // Each schedule adds at most its one next start, so a daily one cannot fill the box. A
        // schedule with no next start is left out.
        if (auto next = schedule.nextOccurrence(now, scheduleCalendar)) upcoming.emplace_back(&schedule, *next);
    }
    // Stable, so schedules starting at the same moment keep the order they were given in.
    std::ranges::stable_sort(upcoming, {}, [](const auto& pair) { return pair.second; });
    if (upcoming.empty()) {
        content = Empty{};
        return;
    }
    Rows shown;
    for (const auto& [schedule, start] : upcoming) {
        // The limit applies after sorting, so the latest starts are the ones dropped.
        if (shown.rows.size() == maximumRows) break;
        shown.rows.push_back(
            {schedule->id, schedule->name,
             day(start, now, readerCalendar, locale) + ", " + ClockTime::text(start, locale, readerCalendar),
             joinedListNames(*schedule)});
    }
    content = std::move(shown);
}

std::string ComingUpView::ViewState::day(Date occurrence, Date now, const Calendar& calendar, std::string_view locale) {
    const auto today = calendar.day(now);
    const auto thatDay = calendar.day(occurrence);
    if (today && thatDay) {
        // Counts calendar days, not hours: from 23:50 on 31 January to 00:10 on 1 February is 1,
        // hence "Tomorrow".
        const auto count = dayNumber(*thatDay) - dayNumber(*today);
        if (count == 0) return "Today";
        if (count == 1) return "Tomorrow";
    }
    const auto weekday = calendar.weekday(occurrence);
    const auto names = WeekdayNames::fullNames(locale);
    // Without a weekday or names for the locale the day word is empty.
    if (!weekday || !names) return {};
    // Weekdays count from 1 and the names from 0.
    return (*names)[static_cast<std::size_t>(*weekday - 1)];
}

Node ComingUpView::body(ViewContext&) const {
    const Font& note = design::WindowFont::windowNote();
    Node shown;
    if (const auto* rows = std::get_if<ViewState::Rows>(&viewState.content)) {
        std::vector<Node> entries;
        for (const auto& row : rows->rows) entries.push_back(rowView(row, note));
        shown = vstack(HorizontalAlignment::leading, std::nullopt, std::move(entries));
    } else if (std::holds_alternative<ViewState::Checking>(viewState.content)) {
        shown = progressView(std::nullopt).controlSize(ControlSize::small);
    } else if (std::holds_alternative<ViewState::Unavailable>(viewState.content)) {
        shown = text(std::string(unavailableLine)).foregroundStyle(HierarchicalStyle::secondary);
    } else {
        shown = hstack(VerticalAlignment::center, std::nullopt,
                       {text(std::string(emptyLine)).foregroundStyle(HierarchicalStyle::secondary), spacer(),
                        button(std::string(addTitle), [onAction = onAction] {
                            // The button holds its own copy of the callback, which may be unset.
                            if (onAction) onAction(ViewAction::addScheduleTapped);
                        })});
    }
    // The content's identity is its index in the variant: new rows keep "0", while going from
    // checking (1) to rows changes it. Reordering the alternatives changes these ids.
    return design::sectionBox(vstack(HorizontalAlignment::leading, 10,
                                     {text(std::string(title))
                                          .font(Font{TextStyle::headline})
                                          .accessibilityAddTraits(AccessibilityTrait::header),
                                      std::move(shown).id(std::to_string(viewState.content.index()))})
                                  .padding(6));
}

} // namespace mirelund::app
