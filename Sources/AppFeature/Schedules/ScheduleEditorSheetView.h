#pragma once

// The sheet in which a schedule is made or changed, 500 points wide: a form of the name, the lists to block,
// the days, the start and end times, the length they make and the breaks, with two notes under it; then the
// deleted-lists notice, the one orange reason the draft cannot be saved (or else the overlap warning); and
// "Cancel" (Escape) beside the save button (Return), titled "Add schedule" for a new schedule and "Save" for a
// stored one.
//
// The sheet edits its own copy of the draft it is given: nothing reaches the pane or the model until Save,
// which the model answers. The save button takes presses only while the model can save the draft; a save the
// model or the daemon refuses leaves the sheet open with every edit in place (the pane's footer says why), and
// one that succeeds calls `onClose`. Cancel calls `onClose` and saves nothing.
//
// Times and day symbols are those of the person's calendar: the environment's time zone (the host's when it
// names none) and locale. The days run Monday first whatever the locale's first day.

#include "AppFeature/Schedules/ScheduleDraft.h"
#include "AppFeature/Schedules/SchedulesSettingsModel.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <memory>

namespace mirelund::app {

struct ScheduleEditorSheetView {
    std::shared_ptr<SchedulesSettingsModel> model;
    // Where Save runs; it runs on to its end even when the sheet has gone.
    std::shared_ptr<platform::TaskGroup> tasks;
    // The draft the sheet starts from; the sheet keeps its own copy from then on.
    ScheduleDraft draft;
    std::function<void()> onClose;

    bool operator==(const ScheduleEditorSheetView& other) const {
        return model == other.model && tasks == other.tasks && draft == other.draft;
    }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The calendar of the person a view is shown to: the environment's zone (the host's when it names none or one
// the calendar does not know) and locale.
[[nodiscard]] Calendar personalCalendar(const platform::ui::EnvironmentValues& environment);

} // namespace mirelund::app
