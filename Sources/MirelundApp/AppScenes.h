#pragma once

// The application's three scenes: the menu-bar extra's panel, the app window and the tour window. Each is a
// view host served as a page and shown in a window of its own; none opens because the application launched.

#include "Platform/Ui/Node.h"

#include <string_view>

namespace mirelund::app {

struct SceneWindow {
    // The window's identifier, which also names the scene's page.
    std::string_view id;
    std::string_view title;
    // The size a window opens at, in points.
    int width = 0;
    int height = 0;

    bool operator==(const SceneWindow&) const = default;
};

namespace Scenes {
inline constexpr SceneWindow menuBar{"menubar", "Mirelund", 360, 520};
inline constexpr SceneWindow appWindow{"settings", "Mirelund", 860, 560};
inline constexpr SceneWindow tour{"tour", "What's new in Mirelund", 520, 560};
inline constexpr SceneWindow all[] = {menuBar, appWindow, tour};
} // namespace Scenes

// What a scene shows until its views are part of the application: its window's own surface.
[[nodiscard]] platform::ui::Node sceneContent(const SceneWindow& scene);

} // namespace mirelund::app
