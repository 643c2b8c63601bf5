#include "MirelundApp/AppScenes.h"

#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Tour/TourView.h"
#include "Platform/Preferences/Shared.h"
#include "MirelundCore/Text/Collation.h"
#include "Platform/Ui/View.h"

#include <cstdlib>

namespace mirelund::app {

platform::ui::Node sceneContent(const SceneWindow& scene) {
    using namespace platform::ui;
    return empty().frame(scene.width, scene.height);
}

bool closesOnFocusLoss(const SceneWindow& scene, bool hadFocus, bool active) {
    return scene == Scenes::menuBar && hadFocus && !active;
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
