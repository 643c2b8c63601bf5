#pragma once

// The four fonts of the app window, where text is larger than in the popover: `windowText` (15 pt),
// `windowTitle` (18 pt, semibold), `windowEmphasis` (15 pt, semibold) and `windowNote` (13 pt), all the system
// font with weight and design left unset where not named. Each is made once, on first use, from any thread.

#include "Platform/Ui/Style.h"

namespace mirelund::design {

struct WindowFont {
    WindowFont() = delete;
    [[nodiscard]] static const platform::ui::Font& windowText();
    [[nodiscard]] static const platform::ui::Font& windowTitle();
    [[nodiscard]] static const platform::ui::Font& windowEmphasis();
    [[nodiscard]] static const platform::ui::Font& windowNote();
};

} // namespace mirelund::design
