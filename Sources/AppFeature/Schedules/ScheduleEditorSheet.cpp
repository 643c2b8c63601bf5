/*
 * Works out what the schedule editor shows from a draft, the saved lists and the model, and keeps
 * nothing between calls. `viewState` gathers the model's answers and the two text helpers into one
 * value. The two toggles work the other way: they change the draft in place, and a new view state
 * has to be derived afterwards for the change to show.
 */
#include "AppFeature/Schedules/ScheduleEditorSheet.h"

#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Formatting/WeekdayNames.h"

namespace mirelund::app {

ScheduleEditorSheet::ViewState ScheduleEditorSheet::viewState(const SchedulesSettingsModel& model,
                                                              const ScheduleDraft& draft,
                                                              std::span<const Blocklist> lists,
                                                              const Calendar& calendar) {
    ViewState state;
    if (lists.empty()) state.noLists = "No lists yet. Add one in the Lists tab.";
    for (const auto& list : lists) {
        const bool isOn = draft.blocklistIDs.contains(list.id);
        const bool empty = list.isEmpty();
        // A ticked list that has since become empty stays enabled (isOn true, empty true), so it
        // can be taken out of the draft; once it is unticked, the row is disabled.
        state.lists.push_back({list.id, list.name, list.identity(), list.domains.size() + list.apps.size(), isOn,
                               isOn || !empty, empty ? "This list has nothing in it yet." : ""});
    }
    state.total = draft.total(lists);
    const auto names = WeekdayNames::fullNames(calendar.locale());
    for (const int day : ScheduleDraft::weekdayOrder) {
        const bool selected = draft.weekdays.contains(day);
        state.weekdays.push_back({day, ScheduleDraft::weekdaySymbol(day, calendar),
                                  names ? (*names)[static_cast<std::size_t>(day - 1)] : std::string(), selected,
                                  selected ? "Do not run on this day" : "Run on this day"});
    }
    state.length = lengthDescription(draft);
    state.lengthIsEmpty = draft.duration == 0;
    state.breaks = model.breakPicker(draft);
    state.missedFire = model.missedFireExplanation(draft);
    state.deletedNotice = model.deletedNotice(draft);
    state.message = model.editorMessage(draft);
    // Overlaps are looked up only when there is no message, so at most one of the two is ever set.
    if (!state.message) state.overlapWarning = overlapWarning(model.overlaps(draft));
    state.saveTitle = draft.id ? "Save" : "Add schedule";
    state.title = draft.id ? "Edit schedule" : "New schedule";
    state.saveEnabled = model.canSave(draft);
    return state;
}

std::string ScheduleEditorSheet::lengthDescription(const ScheduleDraft& draft) {
    if (!(draft.duration > 0)) return "nothing yet";
    auto text = LengthText::spelled(draft.duration);
    // The duration is in seconds and the start in minutes. A start at 22:00 (1320) with 28800 s
    // gives 1320 + 480 = 1800, past 1440. Ending exactly at midnight gives 1440 and also counts as
    // the next day.
    if (draft.startMinute + static_cast<long long>(draft.duration / 60) >= 1'440) text += ", ending the next day";
    return text;
}

std::optional<std::string> ScheduleEditorSheet::overlapWarning(std::span<const Schedule> overlaps) {
    if (overlaps.empty()) return std::nullopt;
    const std::string rule = "The window that starts first runs; the other is skipped that day.";
    if (overlaps.size() == 1) return "Overlaps " + Typography::quoted(overlaps.front().name) + ". " + rule;
    return "Overlaps " + std::to_string(overlaps.size()) + " other schedules. " + rule;
}

void ScheduleEditorSheet::toggleWeekday(ScheduleDraft& draft, int weekday) {
    // `erase` returns how many elements it removed, so zero means the day was not chosen and has
    // to be added.
    if (!draft.weekdays.erase(weekday)) draft.weekdays.insert(weekday);
}

void ScheduleEditorSheet::toggleList(ScheduleDraft& draft, const Uuid& list) {
    if (!draft.blocklistIDs.erase(list)) draft.blocklistIDs.insert(list);
}

} // namespace mirelund::app
