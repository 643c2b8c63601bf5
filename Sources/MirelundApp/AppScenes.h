#pragma once

// The application's three scenes: the menu-bar extra's panel, the app window and the tour window. Each is a
// view host served as a page and shown in a window of its own; none opens because the application launched.

#include "AppFeature/Settings/AppWindowView.h"
#include "DesignSystem/TourCard.h"
#include "Platform/AppHost/BrowserLaunch.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Ui/Node.h"
#include "Platform/WindowServer/WindowServer.h"

#include <string_view>
#include <vector>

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
// The tour's window is as large as its card, the whole of its content.
inline constexpr SceneWindow tour{"tour", "What's new in Mirelund", static_cast<int>(design::TourCard::size.width),
                                  static_cast<int>(design::TourCard::size.height)};
inline constexpr SceneWindow all[] = {menuBar, appWindow, tour};
} // namespace Scenes

// What a scene shows until its views are part of the application: its window's own surface.
[[nodiscard]] platform::ui::Node sceneContent(const SceneWindow& scene);

// Whether the scene's window closes on its page's report of focus: the menu-bar panel is a popover, gone once
// it loses the focus it had; a page that reports itself inactive before it was ever focused keeps its window.
[[nodiscard]] bool closesOnFocusLoss(const SceneWindow& scene, bool hadFocus, bool active);

// Where the popover opens for a click on the tray item at `point`: centred on it, below it, or above it when the
// point is in the lower half of its screen (a panel at the bottom), and kept on that screen. A point on no screen
// known is taken as it is.
[[nodiscard]] platform::WindowPoint popoverOrigin(platform::WindowPoint point,
                                                  const std::vector<platform::ScreenFrame>& screens);

// The menu-bar extra's panel: the popover, over a model of its own made here, on the main queue.
[[nodiscard]] platform::ui::Node menuBarScene(const platform::DependencyValues& values, platform::SharedValues& shared);

// The tour window's content: the tour model's pages, over a model of its own made when it is first drawn.
[[nodiscard]] platform::ui::Node tourScene(const platform::DependencyValues& values, platform::SharedValues& shared);

// The app window's content while its window is open: the sidebar and panes over a window model made when it is
// first drawn.
[[nodiscard]] platform::ui::Node appWindowScene(std::shared_ptr<const AppWindowSurroundings> surroundings);
// The live window model, over the registry's objects and the surroundings' process objects.
[[nodiscard]] std::shared_ptr<AppWindowViewModel> liveAppWindowModel(const AppWindowSurroundings& surroundings);

} // namespace mirelund::app
