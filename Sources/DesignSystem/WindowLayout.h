#pragma once

// Whether a view is shown in the app window rather than in the popover. The app window's panes and sheets set
// it for their content (with `WindowFont::windowText()` and the large control size); it reads false anywhere
// else, so a shared view lays itself out for the popover unless told otherwise.

#include "Platform/Ui/Environment.h"

namespace mirelund::design {

inline const platform::ui::EnvironmentKey<bool> usesWindowLayout{false};

} // namespace mirelund::design
