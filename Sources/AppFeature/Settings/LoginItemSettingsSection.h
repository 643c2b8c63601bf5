#pragma once

// The "Startup" section: the switch "Open Mirelund at login", a note under it when there is one, the button
// that opens the desktop's startup settings while the entry is turned off there, and the footer. The switch
// does not move by itself: it shows `isOn` of the next view state.

#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

struct LoginItemSettingsSection {
    struct ViewState {
        bool isOn = false;
        bool canSwitch = false;
        std::optional<std::string> note;
        bool showsOpenLoginItems = false;

        bool operator==(const ViewState&) const = default;
    };
    struct ViewAction {
        enum class Case { setOpensAtLogin, openLoginItemsTapped };
        Case is = Case::setOpensAtLogin;
        bool opensAtLogin = false;

        [[nodiscard]] static ViewAction setOpensAtLogin(bool on) { return {Case::setOpensAtLogin, on}; }
        [[nodiscard]] static ViewAction openLoginItemsTapped() { return {Case::openLoginItemsTapped, false}; }
        bool operator==(const ViewAction&) const = default;
    };

    static constexpr std::string_view footer =
        "Blocks and schedules keep working after a restart either way. With this on, the menu bar icon comes back "
        "too, and so do the notices only the running app sends: the last call before a scheduled block, and the one "
        "when a session ends.";

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const LoginItemSettingsSection& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
