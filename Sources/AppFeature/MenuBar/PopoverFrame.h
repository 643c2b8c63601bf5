#pragma once

// The popover's two frame lines: the header with the product's name and the gear that opens the app window, and
// the footer with the background component's status and the Quit button. They hold nothing and report presses
// as actions, which the popover carries out.

#include "AppFeature/MenuBar/ComponentStatus.h"
#include "Platform/Ui/View.h"

#include <functional>

namespace mirelund::app {

struct PopoverHeader {
    enum class ViewAction { settingsTapped };

    std::function<void(ViewAction)> onAction;

    bool operator==(const PopoverHeader&) const { return true; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct PopoverFooter {
    enum class ViewAction { quitTapped };

    ComponentStatus viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const PopoverFooter& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
