#pragma once

// The font of the session views' notes, captions and small lines: the app window's note font where
// `usesWindowLayout` is set, the caption font in the popover.

#include "Platform/Ui/Environment.h"

namespace mirelund::app {

[[nodiscard]] platform::ui::Font noteFont(const platform::ui::EnvironmentValues& environment);

} // namespace mirelund::app
