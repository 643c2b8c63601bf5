#pragma once

// The one control that begins a session from the set-up form: a large prominent button, full width inside the
// start question and at its natural width beside the sheet's Cancel. It decides nothing: the set-up model words
// the title and says when it is busy or enabled, and a press only reports `tapped`. Busy and enabled are
// independent: a busy button that is still enabled still reports its presses. It keeps its active look while its
// window is in the background.

#include "Platform/Ui/View.h"

#include <functional>
#include <string>

namespace mirelund::app {

struct StartButton {
    struct ViewState {
        std::string title;
        bool isBusy = false;
        bool isEnabled = false;
        bool fillsWidth = false;

        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { tapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const StartButton& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// `control` drawn in its active look even while its window is not the active one, as the buttons that start a
// block are.
[[nodiscard]] platform::ui::Node drawnActive(platform::ui::Node control);

} // namespace mirelund::app
