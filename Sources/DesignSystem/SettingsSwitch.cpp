/*
 * Gives a control the switch style and picks its size by where it is shown.
 */
#include "DesignSystem/SettingsSwitch.h"

namespace mirelund::design {

using namespace platform::ui;

Node settingsSwitch(Node control, bool inWindow) {
    return std::move(control)
        .toggleStyle(ToggleStyle::switchStyle)
        .controlSize(inWindow ? ControlSize::mini : ControlSize::small);
}

} // namespace mirelund::design
