/*
 * Decides from a launch's collected events and marks whether the window opens; with no events, or
 * only `none` and `other`, it stays shut.
 */
#include "AppFeature/Launch/AppLaunch.h"

#include <algorithm>

namespace mirelund::app {

bool AppLaunch::opensWindow() const {
    if (isHidden || isUpdateRelaunch || isKept) return false;
    const auto saw = [this](LaunchEvent::AsLoginItem asLoginItem) {
        return std::ranges::find(events, LaunchEvent::openApplication(asLoginItem)) != events.end();
    };
    return saw(LaunchEvent::AsLoginItem::no) && !saw(LaunchEvent::AsLoginItem::yes);
}

} // namespace mirelund::app
