#pragma once

// The app window's page while the guided first block is due: the first block view drawn again every minute from
// its model, in the window's text style and layout. It makes its model the first time it is drawn and keeps it
// while it is shown; a new showing starts the guide at its first step. While shown it reads the daemon at once
// and at every activation through the model's launcher, so the health, the session and the tour stay current.
// Every action runs as a task of the launcher's own, to its end, even once the page has gone.

#include <memory>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct AppWindowSurroundings;

struct FirstBlockPage {
    std::shared_ptr<const AppWindowSurroundings> surroundings;

    bool operator==(const FirstBlockPage&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
