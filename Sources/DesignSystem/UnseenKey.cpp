/*
 * Puts the shortcut on a real button with a zero frame and zero opacity, so the key combination
 * has a control to trigger.
 */
#include "DesignSystem/UnseenKey.h"

#include "Platform/Ui/View.h"

namespace mirelund::design {

platform::ui::Node unseenKey(std::string title, platform::ui::KeyboardShortcut shortcut, std::function<void()> action) {
    return platform::ui::button(std::move(title), std::move(action))
        .keyboardShortcut(std::move(shortcut))
        .frame(0, 0)
        .opacity(0)
        .accessibilityHidden();
}

} // namespace mirelund::design
