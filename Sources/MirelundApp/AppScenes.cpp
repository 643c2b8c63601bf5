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

platform::WindowPoint popoverOrigin(platform::WindowPoint point, const std::vector<platform::ScreenFrame>& screens) {
    const int width = Scenes::menuBar.width;
    const int height = Scenes::menuBar.height;
    const auto holding = std::ranges::find_if(screens, [point](const platform::ScreenFrame& screen) {
        return point.x >= screen.x && point.x < screen.x + screen.width && point.y >= screen.y &&
               point.y < screen.y + screen.height;
    });
    if (holding == screens.end()) return {point.x - width / 2, point.y};
    const auto& screen = *holding;
    const bool below = point.y < screen.y + screen.height / 2;
    const auto keep = [](int origin, int start, int length, int size) {
        return std::max(start, std::min(origin, start + length - size));
    };
    return {keep(point.x - width / 2, screen.x, screen.width, width),
            keep(below ? point.y : point.y - height, screen.y, screen.height, height)};
}

platform::ui::Node menuBarScene(const platform::DependencyValues& values, platform::SharedValues& shared) {
    const auto locale = collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
    auto model = std::make_shared<MenuBarContentViewModel>(values, MenuBarContentViewModel::Surroundings{shared, locale});
    return platform::ui::view(MenuBarContentView{std::move(model)});
}

platform::ui::Node tourScene(const platform::DependencyValues& values, platform::SharedValues& shared) {
    const auto locale = collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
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

std::shared_ptr<AppWindowViewModel> liveAppWindowModel(const AppWindowSurroundings& surroundings) {
    return std::make_shared<AppWindowViewModel>(AppWindowViewModel::Dependencies::live(
        surroundings.values, surroundings.sharedValues, surroundings.center, surroundings.locale));
}

} // namespace mirelund::app
