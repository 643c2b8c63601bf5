#pragma once

// The three intents the widgets' presses run: the arm intent (the first press on the start widget), the start
// intent (the confirming second press) and the open intent (the open control). They hold no logic beyond
// reading their parameters; what they do goes through the press client, whose `start` and `open` the
// application replaces, so the one definition serves the widget host and the application alike. None reports
// an error: every failure ends in the empty result, and the widget's next timeline shows what happened.

#include "WidgetFeature/WidgetPressClient.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mirelund::widget {

struct WidgetArmIntent {
    static constexpr std::string_view title = "Ask before a widget block";

    void perform(const WidgetPressClient& client) const;
};

struct WidgetStartIntent {
    static constexpr std::string_view title = "Start a widget block";

    // The armed press's identifier in its hyphenated text form.
    std::string armID;

    [[nodiscard]] static WidgetStartIntent forArm(Uuid armID) { return {armID.text()}; }
    // The start link for the platform to open, or none (the empty result).
    // Takes the client by value: it is awaited on, and must outlive the wait.
    [[nodiscard]] boost::asio::awaitable<std::optional<std::string>> perform(WidgetPressClient client) const;
};

enum class WidgetDestination { now };

struct WidgetOpenIntent {
    static constexpr std::string_view title = "Open Mirelund";

    WidgetDestination target = WidgetDestination::now;

    void perform(const WidgetPressClient& client) const;
};

} // namespace mirelund::widget
