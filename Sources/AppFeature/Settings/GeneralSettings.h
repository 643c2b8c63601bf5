#pragma once

// The app window's General pane: one grouped form of seven sections, always in this order: open at login, menu
// bar, notifications, Shortcuts, session limits, background component, uninstall. It keeps nothing of its own
// beyond the menu-bar countdown preference, which its switch writes directly; everything else is read from the
// four models the app window hands in, and every control forwards to one of them. It presents the removal
// confirmation, the removal notice and the uninstall sheet as the General settings model says.
//
// While it is shown it refreshes the General model once, follows the notification permission and follows the
// login item's status; each of these starts when the pane appears and is cancelled when it goes. The work a
// control starts (a removal, a notification action, opening the shortcuts' settings, an uninstall step) runs
// on `tasks` to its end, even once the pane has gone.

#include "AppFeature/Settings/GeneralSettingsModel.h"
#include "AppFeature/Settings/LoginItemSettingsModel.h"
#include "AppFeature/Settings/NotificationSettingsModel.h"
#include "AppFeature/Settings/ShortcutsSettingsModel.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Ui/View.h"

#include <memory>
#include <string_view>

namespace mirelund::app {

struct GeneralSettings {
    // Holds "showsCountdownInMenuBar"; outlives the pane.
    platform::SharedValues* sharedValues = nullptr;
    std::shared_ptr<GeneralSettingsModel> model;
    std::shared_ptr<NotificationSettingsModel> notifications;
    std::shared_ptr<ShortcutsSettingsModel> shortcuts;
    std::shared_ptr<LoginItemSettingsModel> loginItem;
    std::shared_ptr<platform::TaskGroup> tasks;

    static constexpr std::string_view menuBarFooter =
        "The icon always shows whether a session is running. Turning this on adds the time left next to it, which "
        "costs a little menu bar width permanently.";
    static constexpr std::string_view componentFooter =
        "`uid 0` is the app proving it is talking to the root component rather than assuming it. Support may ask for "
        "this line; nothing else here needs it.";
    static constexpr std::string_view uninstallFooter =
        "Removes Mirelund, its background component and its network filter.";

    bool operator==(const GeneralSettings&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
