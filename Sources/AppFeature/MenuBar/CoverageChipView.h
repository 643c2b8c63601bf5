#pragma once

// The coverage chip on screen: its label (a tone's icon and the headline, in the caption font) and, when it has
// more to say, a disclosure that shows its explanation lines and its buttons. Whether it is expanded is its
// owner's: a change by the person goes out as `expandedChanged`, and nothing is kept here.

#include "AppFeature/MenuBar/CoverageChip.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <variant>

namespace mirelund::app {

struct CoverageChipLabel {
    CoverageChip viewState;

    bool operator==(const CoverageChipLabel&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct CoverageChipView {
    struct ViewState {
        // The person's last expand or collapse of one chip; it applies only while the chip shown is equal to it.
        struct Toggle {
            CoverageChip chip;
            bool isExpanded = false;
            bool operator==(const Toggle&) const = default;
        };

        CoverageChip chip;
        bool isExpanded = false;
        bool operator==(const ViewState&) const = default;
    };
    struct ActionTapped {
        FilterStep::Action action;
        bool operator==(const ActionTapped&) const = default;
    };
    struct ExpandedChanged {
        bool isExpanded = false;
        bool operator==(const ExpandedChanged&) const = default;
    };
    struct DeclineTapped {
        bool operator==(const DeclineTapped&) const = default;
    };
    using ViewAction = std::variant<ActionTapped, ExpandedChanged, DeclineTapped>;

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const CoverageChipView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
