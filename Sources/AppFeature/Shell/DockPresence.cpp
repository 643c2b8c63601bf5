/*
 * Keeps a list of open windows and changes the dock icon just when that list goes from empty to
 * filled or back.
 */
#include "AppFeature/Shell/DockPresence.h"

#include <algorithm>

namespace mirelund::app {

void DockPresence::opened(Window window) {
    mainQueueOnly_.check();
    const bool wasEmpty = openWindows_.empty();
    openWindows_.push_back(window);
    if (wasEmpty) application_.setDockVisible(true);
}

void DockPresence::closed(Window window) {
    mainQueueOnly_.check();
    const auto found = std::ranges::find(openWindows_, window);
    if (found == openWindows_.end()) return;
    // Removes a single entry: after app, app and tour have opened, one closing of app leaves app
    // and tour.
    openWindows_.erase(found);
    if (openWindows_.empty()) application_.setDockVisible(false);
}

bool DockPresence::hasAppWindow() const {
    mainQueueOnly_.check();
    return std::ranges::find(openWindows_, Window::app) != openWindows_.end();
}

} // namespace mirelund::app
