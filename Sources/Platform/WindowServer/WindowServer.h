#pragma once

// Other applications' windows as the window system shows them, and the screens they are on: which application
// is in front, which run with windows, hiding and activating them, the stacking order above a window, which
// window has the keyboard, and whether the user's login session is on the console. An application here is a
// process with top-level windows; a process without any is not one. What a window's owner writes about itself
// (its process property, its names) is not taken on trust: see the live form (X11WindowServer.h).
//
// This application's own windows (its process's, and those of the browser processes that show its pages) all
// belong to `ownPID`, so blocked-app enforcement never hides or covers them.
//
// Every call is made on the main queue, and observers run there; a flood of window changes reaches the
// observers coalesced, never one call per change.

#include "Platform/AppHost/AppHost.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirelund::platform {

using WindowNumber = std::uint32_t;

// A screen's frame in the desktop's coordinates.
struct ScreenFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenFrame&) const = default;
};

// An application on screen: the top-level windows of one process.
struct ScreenApp {
    pid_t pid = 0;
    // Its window's class or title, at most `kMaxNameBytes`; empty when it gives none.
    std::string name;
    // Every one of its windows is iconified.
    bool isHidden = false;

    bool operator==(const ScreenApp&) const = default;
};
inline constexpr std::size_t kMaxNameBytes = 256;

struct ScreenApps {
    // By pid.
    std::vector<ScreenApp> apps;
    std::optional<pid_t> front;

    bool operator==(const ScreenApps&) const = default;
};

// What the workspace tells: an application came to the front, appeared, was hidden, unhidden or went away; the
// machine woke; the user's login session became active again. `app` carries the application for the first two
// and only its pid for the next three.
struct WorkspaceNotice {
    enum class Kind { activated, launched, hidden, unhidden, terminated, woke, sessionActive };
    Kind kind = Kind::activated;
    ScreenApp app;

    bool operator==(const WorkspaceNotice&) const = default;
};

class WindowServer {
public:
    virtual ~WindowServer() = default;

    // This application's pid, which all its windows carry.
    [[nodiscard]] virtual pid_t ownPID() const = 0;
    [[nodiscard]] virtual ScreenApps applications() = 0;
    [[nodiscard]] virtual std::optional<ScreenApp> application(pid_t pid) = 0;
    // Asks for every window of the application to be iconified; `application(pid)->isHidden` tells when it is.
    virtual void hide(pid_t pid) = 0;
    // Asks for the application's top window to come to the front with the keyboard.
    virtual void activate(pid_t pid) = 0;
    [[nodiscard]] virtual HostObservation observeWorkspace(std::function<void(const WorkspaceNotice&)> observer) = 0;

    // The screens, the main one (the primary output) first; empty without a display.
    [[nodiscard]] virtual std::vector<ScreenFrame> screens() = 0;
    [[nodiscard]] virtual HostObservation observeScreens(std::function<void()> observer) = 0;

    // The top-level windows shown above `window`, nearest first; empty when it is not known.
    [[nodiscard]] virtual std::vector<WindowNumber> windowsAbove(WindowNumber window) = 0;
    // The window that has the keyboard, and the application it belongs to.
    [[nodiscard]] virtual std::optional<WindowNumber> keyWindow() = 0;
    [[nodiscard]] virtual std::optional<pid_t> ownerOf(WindowNumber window) = 0;
    [[nodiscard]] virtual HostObservation observeKeyWindow(std::function<void()> observer) = 0;
    // Whether the user's login session is the one on the console; nothing when that cannot be told.
    [[nodiscard]] virtual std::optional<bool> isOnConsole() = 0;
};

// A full-screen panel of this application's over one screen, kept above other applications' windows, never
// in a taskbar or pager. A panel's window may take a moment to appear after it is made; what was asked of it
// meanwhile is done when it does.
class PanelWindow {
public:
    virtual ~PanelWindow() = default;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Gives it the keyboard without activating anything else.
    virtual void makeKey() = 0;
    [[nodiscard]] virtual bool isKey() = 0;
    [[nodiscard]] virtual std::optional<WindowNumber> windowNumber() = 0;
    [[nodiscard]] virtual ScreenFrame screen() const = 0;
    // Ends the panel's window for good.
    virtual void close() = 0;
};

class PanelMaker {
public:
    virtual ~PanelMaker() = default;
    // A new panel over `screen`, not yet shown; `index` is the screen's place in `WindowServer::screens`.
    [[nodiscard]] virtual std::unique_ptr<PanelWindow> makePanel(const ScreenFrame& screen, std::size_t index) = 0;
};

} // namespace mirelund::platform
