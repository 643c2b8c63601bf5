#pragma once

// The look of every on/off setting: the switch style, mini in a window and small elsewhere (the window's
// switch is the smaller one). The control size holds for the control and everything inside it; the label and
// the value are left as they are.

#include "Platform/Ui/Node.h"

namespace mirelund::design {

[[nodiscard]] platform::ui::Node settingsSwitch(platform::ui::Node control, bool inWindow);

} // namespace mirelund::design
