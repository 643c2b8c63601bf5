#pragma once

// What the row of break chips shows: the chips of a break choice, the line under them, and whether the row
// can be pressed at all.

#include "AppFeature/Sessions/BreakChoice.h"

#include <optional>
#include <vector>

namespace mirelund::app {

struct BreakPickerState {
    std::vector<BreakChoice::Chip> chips;
    std::optional<BreakChoice::Caption> caption;
    bool isEnabled = true;

    bool operator==(const BreakPickerState&) const = default;
};

} // namespace mirelund::app
