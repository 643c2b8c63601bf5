#pragma once

// A control that is never shown and takes no focus, there only to answer a key combination with an action:
// a window's own shortcuts that no visible control carries.
//
//     unseenKey("Settings\u2026", {KeyboardShortcut::Key::character, ",", command}, openSettings)

#include "Platform/Ui/Node.h"

#include <functional>
#include <string>

namespace mirelund::design {

[[nodiscard]] platform::ui::Node unseenKey(std::string title, platform::ui::KeyboardShortcut shortcut,
                                           std::function<void()> action);

} // namespace mirelund::design
