/*
 * Builds the panes' models from one dependency registry in a single step and returns them as one
 * shared bundle. The const covers the pointers, not what they point to, so the models themselves
 * can still change.
 */
#include "AppFeature/Settings/SettingsPaneModels.h"

namespace mirelund::app {

std::shared_ptr<const SettingsPaneModels> SettingsPaneModels::live(const platform::DependencyValues& values,
                                                                   platform::SharedValues& sharedValues,
                                                                   std::function<std::string()> locale) {
    // The locale function is moved into the general model, the one model that takes it.
    return std::make_shared<const SettingsPaneModels>(SettingsPaneModels{
        .general = GeneralSettingsModel::make(values, std::move(locale)),
        .notifications = NotificationSettingsModel::make(values, sharedValues),
        .shortcuts = ShortcutsSettingsModel::make(values),
        .loginItem = LoginItemSettingsModel::make(values),
        .about = std::make_shared<AboutSettingsModel>(values[updates]),
    });
}

} // namespace mirelund::app
