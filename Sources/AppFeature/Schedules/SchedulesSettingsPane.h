#pragma once

// The app window's Schedules pane: the notification-permission card while the model offers it, exactly one
// state view (not set up, unreadable, unreachable, no schedules, or the list of schedules), a divider and the
// footer with the plus button, the status line and the progress indicator. It draws the schedules model
// (SchedulesSettingsView.h) and keeps only what it presents: the draft in the editor sheet and the schedule
// awaiting the delete confirmation, both lost when the pane goes.
//
// Every press asks the model: the pane reads it again on each appearance, once a minute while the list is
// shown (the rows are drawn for the start of the current minute and again at the start of each next one, by
// the model's wall clock, and a run that has just passed is read again), and on "Try Again"; the
// switches, the confirmed delete and the card's buttons start the model's operations on `tasks`, which run on
// to their end even when the pane has gone, and are not waited for. No control is disabled because a write
// might fail: the model refuses what it cannot do and the footer says why.

#include "AppFeature/Schedules/SchedulesSettingsModel.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Ui/View.h"

#include <memory>

namespace mirelund::app {

struct SchedulesSettingsPane {
    std::shared_ptr<SchedulesSettingsModel> model;
    // The main queue's tasks that the pane's presses start.
    std::shared_ptr<platform::TaskGroup> tasks;
    // The main queue's task queue, whose timers wake the rows for each new minute; it outlives the pane.
    const platform::TaskQueue* queue = nullptr;

    bool operator==(const SchedulesSettingsPane&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
