#pragma once

// The card that takes the start button's place while a start is being decided, as no session starts from a
// single press: the confirmation before a start, or, when the chosen apps need the network filter and it is
// off, the question whether to turn it on or to start with the sites only, following the filter's progress.
// With no question pending it shows the start button itself, filling the width.
//
// It holds no state: every text and case comes from its view state, which the set-up model replaces as the
// start goes on, and every press goes back as a set-up form action through `onAction` on the main queue. The
// cancel button (Escape) exists only when `cancel` is given; with `confirmIsDefault` the card's confirming
// button ("Start blocking", or the filter's turn-on) answers Return. While the filter is being turned on or the
// block is starting the card has no buttons, so neither key does anything. Each case enters and leaves with the
// section transition (only a fade under Reduce Motion). Texts wrap rather than being cut; the notes use the
// window's note font in the app window.

#include "AppFeature/Sessions/SessionSetupView.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

struct StartQuestion {
    struct ViewState {
        SessionSetupView::Control control;
        std::optional<std::string> cancel;
        bool confirmIsDefault = false;

        bool operator==(const ViewState&) const = default;
    };

    ViewState viewState;
    std::function<void(SessionSetupView::ViewAction)> onAction;

    bool operator==(const StartQuestion& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;

    // Said under every confirmation, as a block cannot be ended once it starts.
    static constexpr std::string_view cannotBeStoppedEarly =
        "This cannot be stopped early \u2014 not by quitting Mirelund, not by removing the background component, "
        "not by restarting your Mac.";
};

} // namespace mirelund::app
