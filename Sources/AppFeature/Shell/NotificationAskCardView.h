#pragma once

// The card that asks for permission to post notices: a bell, the card's title and message, and two buttons,
// "Allow notifications" (prominent) and "Not now". It performs nothing itself: each press goes out as its
// action, once, on the main queue, and the owner decides what follows (and when the card goes). In the app
// window it takes the window's emphasis and note fonts, elsewhere the popover's callout and caption.

#include "AppFeature/Sessions/SessionSetupViewState.h"
#include "Platform/Ui/View.h"

#include <functional>

namespace mirelund::app {

struct NotificationAskCardView {
    NotificationAskCard::ViewState viewState;
    std::function<void(NotificationAskCard::ViewAction)> onAction;

    bool operator==(const NotificationAskCardView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
