#pragma once

// What the schedule editor shows for the draft it edits, as plain values the sheet draws: the list picker,
// the weekday chips in Monday-first order, the length line, the break chips, the notes, the one orange
// message (or else the overlap warning) and the save button. The draft itself is the sheet's own copy; nothing
// reaches the model until Save.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "AppFeature/Schedules/BreakPickerState.h"
#include "AppFeature/Schedules/ScheduleDraft.h"
#include "AppFeature/Schedules/SchedulesSettingsModel.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirelund::app {

namespace ScheduleEditorSheet {

struct ListRow {
    Uuid id;
    std::string name;
    ListIdentity identity;
    // Its sites and apps together.
    std::size_t entries = 0;
    bool isOn = false;
    // An empty list can be unticked but not ticked.
    bool isEnabled = true;
    std::string help;

    bool operator==(const ListRow&) const = default;
};

struct WeekdayChip {
    int weekday = 1;
    std::string symbol;
    // The day's full name, which a screen reader says for the symbol; empty when the locale's data has none.
    std::string name;
    bool isSelected = false;
    std::string help;

    bool operator==(const WeekdayChip&) const = default;
};

struct ViewState {
    std::vector<ListRow> lists;
    // "No lists yet. Add one in the Lists tab." while there is no list at all.
    std::optional<std::string> noLists;
    std::optional<std::string> total;
    std::vector<WeekdayChip> weekdays;
    std::string length;
    // Drawn in orange: a window of no length.
    bool lengthIsEmpty = false;
    BreakPickerState breaks;
    std::string missedFire;
    std::optional<std::string> deletedNotice;
    // Orange; hides the overlap warning while there is one.
    std::optional<std::string> message;
    std::optional<std::string> overlapWarning;
    std::string saveTitle;
    std::string title; // the sheet's heading, which names it
    bool saveEnabled = false;

    bool operator==(const ViewState&) const = default;
};

inline constexpr std::string_view lockNote =
    "Once a session starts, pausing or deleting the schedule will not end it \u2014 Mirelund has no way to end a "
    "session early.";

// The editor for `draft`, with the lists of the store and the calendar of the user's surroundings.
[[nodiscard]] ViewState viewState(const SchedulesSettingsModel& model, const ScheduleDraft& draft,
                                  std::span<const Blocklist> lists, const Calendar& calendar);
// "2 hours", "8 hours, ending the next day", "nothing yet".
[[nodiscard]] std::string lengthDescription(const ScheduleDraft& draft);
// "Overlaps “Evenings”. The window that starts first runs; the other is skipped that day."
[[nodiscard]] std::optional<std::string> overlapWarning(std::span<const Schedule> overlaps);
// Adds the day when it is not chosen, removes it when it is.
void toggleWeekday(ScheduleDraft& draft, int weekday);
void toggleList(ScheduleDraft& draft, const Uuid& list);

} // namespace ScheduleEditorSheet

} // namespace mirelund::app
