#pragma once

// The app window's Now pane: what the popover shows, laid out for the window. It keeps a popover model of its
// own (made the first time it is drawn), so the session, the block lists and the schedules are the process's,
// while whether its "New block" sheet is up is its alone.
//
// In a scrolling column at most 600 points wide: the launcher content (the component's notice, then the
// onboarding card, the finishing-update card, the running session or the nothing-blocked card, then the
// stranded notice and the coverage chip), the coming-up list (not while onboarding is unfinished), redrawn at
// every minute, and the update banner while an update waits. "New block…" and "Start your last block" open
// the sheet; a session that starts closes it, and the sheet never shows while one runs. Last, "Add Widget" places
// a start widget on the desktop through the widget host. "Add a schedule" turns
// the window to its Schedules pane. While shown it reads the daemon at once and on every activation, and
// drops the form's question and error on every resignation. Actions run as the model's own tasks, to their end
// even when the pane has gone.

#include <memory>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct AppWindowSurroundings;

struct NowPane {
    std::shared_ptr<const AppWindowSurroundings> surroundings;

    bool operator==(const NowPane&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
