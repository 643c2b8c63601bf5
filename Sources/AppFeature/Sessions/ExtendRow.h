#pragma once

// The extension offers of the running-session card: "Extend" with one small button per amount (15 minutes,
// 30 minutes, an hour) and, under them, the notes that say why an amount cannot be added or what the last
// extension left. A view of one view state, which the active session model builds; a press of an enabled amount
// reports its seconds through `onAction` on the main queue, and nothing else is reported. It reads
// `usesWindowLayout`: the window's note font in the app window, the caption font in the popover.

#include "MirelundCore/Date.h"
#include "MirelundCore/SessionExtension.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct ExtendRow {
    struct ViewState {
        struct Amount {
            double amount = 0;
            std::string label; // "+15m", "+1h"
            bool isEnabled = false;

            bool operator==(const Amount&) const = default;
        };

        std::string title;
        std::vector<Amount> amounts;
        std::vector<std::string> notes;

        ViewState() = default;
        // One amount per offer, enabled when offered and not refused; notes are the kept words, then each
        // refusal's sentence once, in the offers' order. Refusals are told even while nothing is offered.
        ViewState(std::span<const SessionExtension::Option> options, bool isOffered,
                  const std::optional<std::string>& said, const std::function<std::string(Date)>& clockTime);

        bool operator==(const ViewState&) const = default;
    };
    struct AmountTapped {
        double amount = 0;
        bool operator==(const AmountTapped&) const = default;
    };
    using ViewAction = AmountTapped;

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const ExtendRow& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
