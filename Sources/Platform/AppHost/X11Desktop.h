#pragma once

// The few questions the application asks the X11 desktop named by $DISPLAY (XWayland included): each call opens
// its own short connection, so nothing is held or listened to between calls. Without a display, or on a
// desktop whose window manager does not follow the EWMH rules, they do nothing and say so.

#include "Platform/AppHost/BrowserLaunch.h"

#include <sys/types.h>

#include <optional>

namespace mirelund::platform {

enum class BringForwardOutcome { askedWindowManager, noWindow, noDisplay };

// Asks the window manager to activate the window of class "Mirelund" that `process` made, as a taskbar does
// when a person picks a window (_NET_ACTIVE_WINDOW), so focus-stealing prevention lets it through. Windows are
// looked for among those the window manager lists (_NET_CLIENT_LIST), and a window's maker is the one the X
// server names (XcbDisplay.h's `windowMaker`): a window that only says `process` made it is not taken.
BringForwardOutcome bringWindowForward(pid_t process);

// Where the top-left corner of the content of the window of class "Mirelund" that `process` made is on the screen,
// found as above.
[[nodiscard]] std::optional<WindowPoint> windowPosition(pid_t process);

} // namespace mirelund::platform
