#pragma once

// The shortcuts section of the General pane: the actions the application offers outside itself (on this system
// the desktop entry's actions and the `mirelund` command, whose words each row shows), the spoken phrases where
// Siri is offered, and the button that opens where shortcuts are made. It starts nothing itself.

#include "Platform/Ui/View.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct ShortcutsSettingsSection {
    struct ActionRow {
        std::string name;
        std::string summary;
        std::string symbol;
        // What a person types in a terminal or binds to a key for it.
        std::string command;

        bool operator==(const ActionRow&) const = default;
    };
    struct ViewState {
        std::string header;
        std::vector<ActionRow> actions;
        std::vector<std::string> phrases;
        std::string footer;
        // Whether the desktop's keyboard-shortcut settings can be opened; otherwise the button is left out.
        bool opensShortcuts = true;

        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { openShortcutsTapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const ShortcutsSettingsSection& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The two actions, always in this order.
[[nodiscard]] std::vector<ShortcutsSettingsSection::ActionRow> shortcutActionRows();

} // namespace mirelund::app
