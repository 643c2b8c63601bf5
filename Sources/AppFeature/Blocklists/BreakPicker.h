#pragma once

// The row of break chips with the line under it, as the session set-up form and the schedule editor show them:
// "No breaks", the presets and a kept rhythm, each in the selectable-chip look, disabled with its reason as the
// tooltip when it does not fit the length; under them the summary (secondary) or the problem (orange). The row
// reads as one container labelled "Breaks". A press reports the chip's pattern (none for "No breaks") through
// `onAction` on the main queue; the picker decides nothing and is disabled whole when its state says so. It
// reads `usesWindowLayout` for the line's note font.

#include "AppFeature/Schedules/BreakPickerState.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>

namespace mirelund::app {

struct BreakPicker {
    using ViewState = BreakPickerState;
    struct ViewAction {
        std::optional<BreakPattern> pattern;
        bool operator==(const ViewAction&) const = default;
    };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const BreakPicker& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The line under a row of choices: a problem in orange, a summary in the secondary style, wrapping, in `font`.
[[nodiscard]] platform::ui::Node choiceCaption(const BreakChoice::Caption& caption, platform::ui::Font font);

[[nodiscard]] platform::ui::Node breakPicker(BreakPicker::ViewState viewState,
                                             std::function<void(BreakPicker::ViewAction)> onAction);

} // namespace mirelund::app
