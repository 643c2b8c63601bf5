#pragma once

// What the Schedules pane shows, as plain values the view draws: the notification card, exactly one state view
// (not set up, unreadable, unreachable, empty, or the list of rows), and the footer. Built from the schedules
// model and the time the rows are drawn for; the pane keeps only the draft it edits and the schedule awaiting
// the delete confirmation.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "AppFeature/Schedules/ScheduleDraft.h"
#include "AppFeature/Schedules/SchedulesSettingsModel.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::app {

namespace SchedulesSettings {

// A label with a symbol, a sentence, the reader's detail under it, and at most one button.
struct ContentUnavailable {
    struct Action {
        std::string title;
        bool isEnabled = false;
        bool operator==(const Action&) const = default;
    };

    std::string label;
    std::string symbol;
    std::string description;
    // The daemon's reason or the read's error, selectable.
    std::optional<std::string> detail;
    std::optional<Action> action;

    bool operator==(const ContentUnavailable&) const = default;
};

struct Row {
    Uuid id;
    std::string name;
    // The stored switch: it moves only when the daemon's answer does.
    bool isEnabled = true;
    std::string switchHelp;
    std::string detail;
    std::optional<std::string> lastRun;
    std::string nextRun;
    // The faces of the first three lists that still exist.
    std::vector<ListIdentity> badges;
    // Every list the schedule names, deleted ones too.
    std::string listNames;
    std::optional<std::string> frozenNote;

    bool operator==(const Row&) const = default;
};

struct Footer {
    // Orange, with a warning symbol.
    struct Warning {
        std::string text;
        bool operator==(const Warning&) const = default;
    };
    struct Note {
        std::string text;
        bool operator==(const Note&) const = default;
    };

    bool addEnabled = false;
    std::optional<std::variant<Warning, Note>> status;
    bool isBusy = false;

    bool operator==(const Footer&) const = default;
};

struct ViewState {
    std::optional<NotificationAskCard::ViewState> card;
    std::variant<ContentUnavailable, std::vector<Row>> content;
    Footer footer;

    bool operator==(const ViewState&) const = default;
};

inline constexpr std::string_view addTitle = "Add a schedule";
inline constexpr std::string_view addHelp = "New schedule";
inline constexpr std::string_view deleteMessage =
    "The schedule stops running. A session it has already started keeps going until its time is up \u2014 "
    "deleting a schedule is not a way to end a block.";
inline constexpr std::string_view deleteButton = "Delete schedule";
inline constexpr std::string_view keepButton = "Keep it";

// The pane at `now`, the start of the minute its rows are drawn for.
[[nodiscard]] ViewState viewState(const SchedulesSettingsModel& model, Date now);
// Its parts, for a view that draws the rows once a minute and the rest as the model changes: the state view
// when it is not the list, the rows at `now`, and the footer.
[[nodiscard]] std::optional<ContentUnavailable> unavailable(const SchedulesSettingsModel& model);
[[nodiscard]] std::vector<Row> rows(const SchedulesSettingsModel& model, Date now);
[[nodiscard]] Footer footer(const SchedulesSettingsModel& model);
// "Delete “Mornings”?"; empty when nothing awaits the confirmation.
[[nodiscard]] std::string deleteTitle(const std::optional<Schedule>& deleting);
// The first minute of the rows' timeline: `now` brought down to a whole minute since the reference date.
[[nodiscard]] Date timelineStart(Date now);

} // namespace SchedulesSettings

} // namespace mirelund::app
