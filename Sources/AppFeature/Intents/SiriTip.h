#pragma once

// The closable tip that tells what to say to start a block or ask the time left: a terminal symbol, "Ask Siri", each
// phrase in quotes, and a close button. On this system a phrase is a desktop action's name, and the command a
// person can type for it is shown under it. It keeps no state: its owner decides
// when it shows, and hears the close as its one action.

#include "Platform/Ui/View.h"

#include <functional>
#include <string>
#include <vector>

namespace mirelund::app {

struct SiriTip {
    struct ViewState {
        std::vector<std::string> phrases;
        // On this system, what to type for each phrase, shown under it; may be empty.
        std::vector<std::string> commands;

        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { closeTapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const SiriTip& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
