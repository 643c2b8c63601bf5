#pragma once

// What fills the app window: the page its model chooses, the set-up page, the guided first block, or the
// sidebar beside the chosen section's pane. It makes its window model the first time it is drawn and keeps it
// while it is shown, so a window opened anew starts with fresh pane models (the chosen section lives on in
// memory). It tells the model when it appears and disappears, when the section or the page changes, and
// follows the application's resignations while it is shown. The work it starts on a change of section and on
// disappearing runs on `tasks` to its end, even once the view has gone.
//
// The General and About panes of a window model made without their models show nothing.

#include "AppFeature/Coverage/CoverageSettings.h"
#include "AppFeature/Window/AppWindowViewModel.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Runtime/TaskQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

// What the window's models and panes are made from: the registry, and the process's objects it does not hold.
// Everything here outlives the views.
struct AppWindowSurroundings {
    platform::DependencyValues values;
    platform::SharedValues& sharedValues;
    platform::NotificationCenter& center;
    std::function<std::string()> locale;
    const platform::TaskQueue& queue;
    std::shared_ptr<platform::TaskGroup> tasks;
    // Makes the window's model; the live one unless a test gives its own.
    std::function<std::shared_ptr<AppWindowViewModel>()> makeModel;
    // How the Coverage pane makes its own models; without them the pane is empty.
    std::shared_ptr<const CoverageSettingsMakers> coverage;
};

class MenuBarContentViewModel;

// The popover's content model that a page of the window (the Now pane, the set-up page) makes for itself at its
// first evaluation and keeps while it is shown.
[[nodiscard]] std::shared_ptr<MenuBarContentViewModel>
pageContentModel(platform::ui::ViewContext& context, const std::shared_ptr<const AppWindowSurroundings>& surroundings);

struct AppWindowView {
    std::shared_ptr<const AppWindowSurroundings> surroundings;

    bool operator==(const AppWindowView&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
