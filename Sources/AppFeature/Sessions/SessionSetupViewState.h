#pragma once

// The values around the session set-up form: the form's own (SessionSetupView.h) and the notification-permission
// card's, which the set-up model also builds.

#include "AppFeature/Sessions/SessionSetupView.h"

#include <string>

namespace mirelund::app {

// The notification-permission card.
struct NotificationAskCard {
    struct ViewState {
        std::string title;
        std::string message;
        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { allowTapped, notNowTapped };
};

} // namespace mirelund::app
