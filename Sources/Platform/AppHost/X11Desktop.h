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
// looked for among those the window manager lists (_NET_CLIENT_LIST) by their _NET_WM_PID.
BringForwardOutcome bringWindowForward(pid_t process);

// Where the top-left corner of the content of the window of class "Mirelund" that `process` made is on the screen.
[[nodiscard]] std::optional<WindowPoint> windowPosition(pid_t process);

// Where the pointer is on the screen, to open a small window beside it.
[[nodiscard]] std::optional<WindowPoint> pointerLocation();

} // namespace mirelund::platform
