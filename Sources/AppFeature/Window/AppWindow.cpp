#include "AppFeature/Window/AppWindow.h"

namespace mirelund::app {

void openAppWindow(const std::function<void(std::string)>& openWindow, const ApplicationClient& application) {
    application.activate();
    if (openWindow) openWindow(std::string(AppWindow::id));
    application.bringForward(std::string(AppWindow::id));
}

void AppWindowCommand::settingsChosen() const {
    section.withLock([](AppSection& chosen) { chosen = AppSection::general; });
    openAppWindow(openWindow, application);
}

} // namespace mirelund::app
