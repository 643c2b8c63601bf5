/*
 * Opens the app window in a fixed order and ties the settings command to it: the section is chosen
 * first, then the application is activated, the window opened and brought forward.
 */
#include "AppFeature/Window/AppWindow.h"

#include "DesignSystem/UnseenKey.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

void openAppWindow(const std::function<void(std::string)>& openWindow, const ApplicationClient& application) {
    application.activate();
    if (openWindow) openWindow(std::string(AppWindow::id));
    application.bringForward(std::string(AppWindow::id));
}

void AppWindowCommand::settingsChosen() const {
    // Set before the window opens, so the window finds General already chosen.
    section.withLock([](AppSection& chosen) { chosen = AppSection::general; });
    openAppWindow(openWindow, application);
}

platform::ui::Node AppWindowCommand::key() const {
    using platform::ui::KeyboardShortcut;
    const KeyboardShortcut comma{KeyboardShortcut::Key::character, ",",
                                 static_cast<unsigned>(platform::ui::KeyModifier::command)};
    // The closure holds its own copy of the command, so the key does not depend on this object's
    // lifetime.
    return design::unseenKey(std::string(title), comma, [command = *this] { command.settingsChosen(); });
}

} // namespace mirelund::app
