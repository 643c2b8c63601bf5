#pragma once

// The application's three scenes: the menu-bar extra's panel, the app window and the tour window. Each is a
// view host served as a page and shown in a window of its own; none opens because the application launched.

#include "AppFeature/Window/AppWindow.h"
#include "AppFeature/Window/AppWindowView.h"
#include "DesignSystem/TourCard.h"
#include "Platform/AppHost/BrowserLaunch.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Ui/Node.h"
#include "Platform/WindowServer/WindowServer.h"

#include <optional>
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
inline constexpr SceneWindow appWindow{AppWindow::id, "Mirelund", 860, 560};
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

// What the popover's place is decided from: the point the tray's host gave for a click on the item, if any (a
// host that knows none gives 0,0), else where the pointer is, and the part of the desktop that panels leave to
// windows.
struct PopoverAnchor {
    std::optional<platform::WindowPoint> click;
    std::optional<platform::WindowPoint> pointer;
    std::optional<platform::ScreenFrame> workArea;

    bool operator==(const PopoverAnchor&) const = default;
};

// The popover's window: its top-left corner and its inside's size.
struct PopoverPlace {
    platform::WindowPoint origin;
    platform::WindowSize size;

    bool operator==(const PopoverPlace&) const = default;
};

// The smallest content the popover's page can plausibly report once it has laid out; a smaller report (the page
// not yet drawn, or a page gone wrong) leaves the window at its opening size.
inline constexpr platform::WindowSize kSmallestPopover{120, 80};

// Where the popover's window stands, sized to `content` (as its page reports it; nothing before it has) and
// never larger than the part of its screen that panels leave free (the work area there, or the whole screen
// where the work area does not meet it). Beside a click: centred on it, below it, or above it when the point is
// in the lower half of its screen (a panel at the bottom), and kept in that free part, so never over the panel;
// a click on no screen known is taken as it is. Without a click: in the corner of the pointer's screen nearest
// the pointer, inside the free part, since the pointer is on the panel whose item was pressed. Nothing when
// neither is known: the window manager places it.
[[nodiscard]] std::optional<PopoverPlace> popoverPlace(const PopoverAnchor& anchor,
                                                       std::optional<platform::WindowSize> content,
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
