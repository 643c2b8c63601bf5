#pragma once

// The one-time offer, after apps were added to the lists while the network filter is not on, to turn the filter
// on: a title, two texts that wrap within the sheet's 460 points, "Not now" (Escape) and "Turn on the filter"
// (Return). It never hides itself: its owner answers either action by hiding it.

#include "Platform/Ui/View.h"

#include <functional>

namespace mirelund::app {

struct FilterPromptSheet {
    enum class ViewAction { notNowTapped, turnOnTapped };

    std::function<void(ViewAction)> onAction;

    bool operator==(const FilterPromptSheet&) const { return true; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
