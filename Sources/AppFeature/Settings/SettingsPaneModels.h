#pragma once

// The models of the app window's two settings panes, made once with the window's model and kept for its
// lifetime: the General pane's four (the background component, notifications, shortcuts, the login item) and
// the About pane's.

#include "AppFeature/Settings/AboutSettingsModel.h"
#include "AppFeature/Settings/GeneralSettingsModel.h"
#include "AppFeature/Settings/LoginItemSettingsModel.h"
#include "AppFeature/Settings/NotificationSettingsModel.h"
#include "AppFeature/Settings/ShortcutsSettingsModel.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Preferences/SharedValues.h"

#include <functional>
#include <memory>
#include <string>

namespace mirelund::app {

struct SettingsPaneModels {
    std::shared_ptr<GeneralSettingsModel> general;
    std::shared_ptr<NotificationSettingsModel> notifications;
    std::shared_ptr<ShortcutsSettingsModel> shortcuts;
    std::shared_ptr<LoginItemSettingsModel> loginItem;
    std::shared_ptr<AboutSettingsModel> about;

    // From the registry, on the main queue; `sharedValues` outlives the models.
    [[nodiscard]] static std::shared_ptr<const SettingsPaneModels> live(const platform::DependencyValues& values,
                                                                        platform::SharedValues& sharedValues,
                                                                        std::function<std::string()> locale);
};

} // namespace mirelund::app
