#pragma once

#include "AppFeature/Launch/LaunchEvent.h"

#include <vector>

namespace mirelund::app {

// What is known of a launch once it has finished, and whether it shows the app window. Only a plain open by
// the person does; a login-item, hidden, update or keeper launch settles quietly into the menu bar.
struct AppLaunch {
    std::vector<LaunchEvent> events; // one per launch stage, in order
    bool isHidden = false;
    bool isUpdateRelaunch = false;
    bool isKept = false;

    // True when some stage saw a plain open, no stage saw the login-item mark (it wins over a plain open at
    // the other stage), and the launch is neither hidden, an update relaunch nor the keeper's.
    [[nodiscard]] bool opensWindow() const;

    bool operator==(const AppLaunch&) const = default;
};

} // namespace mirelund::app
