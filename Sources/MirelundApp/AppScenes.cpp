/*
 * Builds the content of the application's windows and works out where the popover stands. The
 * placing is arithmetic on the screens and points handed in: `popoverPlace` finds the screen,
 * `within` narrows it to the free part, `fitted` settles the size and `kept` pushes the corner
 * back inside. The scene functions wrap a view as a node; the popover's model is made during the
 * call, while the tour's view gets a function that makes its model later.
 */
#include "MirelundApp/AppScenes.h"

#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Tour/TourView.h"
#include "Platform/Preferences/Shared.h"
#include "MirelundCore/Text/Collation.h"
#include "Platform/Ui/View.h"

#include <algorithm>
#include <cstdlib>

namespace mirelund::app {

platform::ui::Node sceneContent(const SceneWindow& scene) {
    using namespace platform::ui;
    return empty().frame(scene.width, scene.height);
}

bool closesOnFocusLoss(const SceneWindow& scene, bool hadFocus, bool active) {
    return scene == Scenes::menuBar && hadFocus && !active;
}

namespace {

// The right and bottom edges are outside. With two screens 1920 wide side by side, x = 1920
// belongs to the second alone, so neighbours never both claim a point.
[[nodiscard]] bool holds(const platform::ScreenFrame& screen, platform::WindowPoint point) {
    return point.x >= screen.x && point.x < screen.x + screen.width && point.y >= screen.y &&
           point.y < screen.y + screen.height;
}

[[nodiscard]] const platform::ScreenFrame* screenHolding(const std::vector<platform::ScreenFrame>& screens,
                                                         platform::WindowPoint point) {
    const auto found = std::ranges::find_if(screens, [point](const auto& screen) { return holds(screen, point); });
    // Points into the caller's list and is valid as long as that list is. Where screens overlap,
    // the first one listed wins.
    return found == screens.end() ? nullptr : &*found;
}

// The part of `screen` that `area` also covers; the whole screen when they do not meet.
[[nodiscard]] platform::ScreenFrame within(const platform::ScreenFrame& screen,
                                           std::optional<platform::ScreenFrame> area) {
    if (!area) return screen;
    const int left = std::max(screen.x, area->x), top = std::max(screen.y, area->y);
    const int right = std::min(screen.x + screen.width, area->x + area->width);
    const int bottom = std::min(screen.y + screen.height, area->y + area->height);
    // Edges that merely touch count as not meeting. A 1920x1080 screen at 0,0 with an area from y
    // = 32 down gives {0, 32, 1920, 1048}; an area lying wholly on the next screen gives back the
    // full 1080.
    if (right <= left || bottom <= top) return screen;
    return {left, top, right - left, bottom - top};
}

[[nodiscard]] platform::WindowSize fitted(std::optional<platform::WindowSize> content,
                                          const platform::ScreenFrame* screen) {
    platform::WindowSize size{Scenes::menuBar.width, Scenes::menuBar.height};
    // Both sides must reach the minimum, or the report is dropped as a whole: 300x40 leaves the
    // opening 360x520, not 300x520.
    const bool plausible =
        content && content->width >= kSmallestPopover.width && content->height >= kSmallestPopover.height;
    if (plausible) size = *content;
    // Content of 400x1200 on a free part 1048 high becomes 400x1048. Without a screen there is no
    // upper bound.
    if (screen) size = {std::min(size.width, screen->width), std::min(size.height, screen->height)};
    return size;
}

// The origin that keeps `length` from `origin` within [start, start + extent).
[[nodiscard]] int kept(int origin, int start, int extent, int length) {
    // A popover 360 wide asked for at 1800 on a 1920 extent lands at 1560. `max` is applied last,
    // so if the length exceeds the extent the start wins and the far end sticks out.
    return std::max(start, std::min(origin, start + extent - length));
}

} // namespace

std::optional<PopoverPlace> popoverPlace(const PopoverAnchor& anchor, std::optional<platform::WindowSize> content,
                                         const std::vector<platform::ScreenFrame>& screens) {
    if (anchor.click && *anchor.click != platform::WindowPoint{0, 0}) {
        const auto point = *anchor.click;
        const auto* screen = screenHolding(screens, point);
        if (!screen) {
            const auto size = fitted(content, nullptr);
            return PopoverPlace{{point.x - size.width / 2, point.y}, size};
        }
        // The click is on the panel, outside the work area: the popover stands beside the panel, not over it.
        const auto area = within(*screen, anchor.workArea);
        const auto size = fitted(content, &area);
        // Halves are those of the whole screen here, while the pointer's case below uses the free
        // part.
        const bool below = point.y < screen->y + screen->height / 2;
        // A click at 1900,10 with the free part starting at y = 32 and a size of 360x520 gives x
        // 1720, held to 1560, and y 10, pushed down to 32.
        return PopoverPlace{{kept(point.x - size.width / 2, area.x, area.width, size.width),
                             kept(below ? point.y : point.y - size.height, area.y, area.height, size.height)},
                            size};
    }
    if (!anchor.pointer) return std::nullopt;
    const auto* screen = screenHolding(screens, *anchor.pointer);
    // Unlike a click, a pointer on no known screen gives no place at all.
    if (!screen) return std::nullopt;
    const auto area = within(*screen, anchor.workArea);
    const auto size = fitted(content, &area);
    const bool left = anchor.pointer->x < area.x + area.width / 2;
    const bool top = anchor.pointer->y < area.y + area.height / 2;
    return PopoverPlace{
        {left ? area.x : area.x + area.width - size.width, top ? area.y : area.y + area.height - size.height}, size};
}

platform::ui::Node menuBarScene(const platform::DependencyValues& values, platform::SharedValues& shared) {
    const auto locale = collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
    auto model =
        std::make_shared<MenuBarContentViewModel>(values, MenuBarContentViewModel::Surroundings{shared, locale});
    return platform::ui::view(MenuBarContentView{std::move(model)});
}

platform::ui::Node tourScene(const platform::DependencyValues& values, platform::SharedValues& shared) {
    const auto locale = collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
    // The function runs after this call has returned, so it keeps its own copy of the registry but
    // only a reference to `shared`, which must outlive the node. The duration is read anew
    // whenever the model asks.
    return platform::ui::view(TourView{[values, &shared, locale] {
        return std::make_shared<TourViewModel>(TourViewModel::Settings{
            .tour = values[tour],
            .loginItem = LoginItemSettingsModel::make(values),
            .locale = locale,
            .duration = [duration = platform::Shared<double>(shared, selectedDuration)] { return duration.get(); },
        });
    }});
}

platform::ui::Node appWindowScene(std::shared_ptr<const AppWindowSurroundings> surroundings) {
    return platform::ui::view(AppWindowView{std::move(surroundings)});
}

// Makes a new model at each call; nothing is cached here.
std::shared_ptr<AppWindowViewModel> liveAppWindowModel(const AppWindowSurroundings& surroundings) {
    return std::make_shared<AppWindowViewModel>(AppWindowViewModel::Dependencies::live(
        surroundings.values, surroundings.sharedValues, surroundings.center, surroundings.locale));
}

} // namespace mirelund::app
