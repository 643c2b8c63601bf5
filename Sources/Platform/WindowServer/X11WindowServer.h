#pragma once

// The window server of an X11 desktop (XWayland's included), over one xcb connection to $DISPLAY, with an
// EWMH window manager. An application is a process with windows in the manager's client list; it is in front
// when it owns _NET_ACTIVE_WINDOW, hidden when every one of its windows is iconified (WM_STATE Iconic, or
// _NET_WM_STATE_HIDDEN); hiding is ICCCM's iconify request, activating a _NET_ACTIVE_WINDOW request. Screens are
// RandR's monitors (primary first), and their changes RandR's notices. The stacking order is
// _NET_CLIENT_LIST_STACKING. Whether the session is on the console comes from logind (sd-login) and its
// changes from a login monitor.
//
// Who owns a window: the process the X server reports for the connection that made it (XRes client ID query).
// Only where the server cannot tell is the window's own _NET_WM_PID taken, and then only when it names a
// process of this user other than this application's: a window never passes for ours by what it says. Windows
// of this process and of `isOwnProcess` (the browsers that show its pages) all count as `ownPID`.
//
// Bounds against other programs of the desktop (XcbDisplay.h): at most `kMaxClients` windows are followed (the rest are
// left out), a property is read up to `kMaxPropertyWords` words, and names are cut to kMaxNameBytes. Events are
// read on a thread of the server's own and only mark what changed; one refresh on the main queue takes in
// every change that came before it, so a client flooding property changes costs one refresh at a time.
//
// Connecting fails, with the reason, without a display, without RandR 1.5 or without an EWMH manager. The
// connection's loss is logged once; from then on nothing changes. Everything else runs on the main queue,
// which must outlive this. xcb serialises every use of its connection, so the main queue's requests and the
// event thread's reads share it safely; the application's own panels (covers, the popover) go through it too,
// and none of it goes through Xlib.

#include "Platform/AppHost/BrowserLaunch.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/WindowServer/WindowServer.h"

#include <expected>
#include <memory>
#include <string>

namespace mirelund::platform {

class X11WindowServer final : public WindowServer {
public:
    struct Settings {
        SerialQueue& main;
        Logger log;
        // Processes whose windows are this application's (its browsers); called on the main queue.
        std::function<bool(pid_t)> isOwnProcess = [](pid_t) { return false; };
    };

    // Connects to the display named by $DISPLAY.
    [[nodiscard]] static std::expected<std::shared_ptr<X11WindowServer>, std::string> connect(Settings settings);
    ~X11WindowServer() override;
    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;

    [[nodiscard]] pid_t ownPID() const override;
    [[nodiscard]] ScreenApps applications() override;
    [[nodiscard]] std::optional<ScreenApp> application(pid_t pid) override;
    void hide(pid_t pid) override;
    void activate(pid_t pid) override;
    [[nodiscard]] HostObservation observeWorkspace(std::function<void(const WorkspaceNotice&)> observer) override;
    [[nodiscard]] std::vector<ScreenFrame> screens() override;
    [[nodiscard]] HostObservation observeScreens(std::function<void()> observer) override;
    [[nodiscard]] std::vector<WindowNumber> windowsAbove(WindowNumber window) override;
    [[nodiscard]] std::optional<WindowNumber> keyWindow() override;
    [[nodiscard]] std::optional<pid_t> ownerOf(WindowNumber window) override;
    [[nodiscard]] HostObservation observeKeyWindow(std::function<void()> observer) override;
    [[nodiscard]] std::optional<bool> isOnConsole() override;

    // For panels of ours. The client windows that process `pid` made, as the server tells (never by their own
    // word), oldest first.
    [[nodiscard]] std::vector<WindowNumber> windowsOfProcess(pid_t pid);
    // Keeps the window above others on `screen`, full screen, out of taskbars and pagers, and without the
    // manager's close.
    void placeAbove(WindowNumber window, const ScreenFrame& screen);
    // Keeps the window at `frame` (its inside), above others, out of taskbars and pagers, and without the
    // manager's frame; `Focus::take` also gives it the keyboard, as a pager would on a person's behalf.
    enum class Focus { keep, take };
    void placePanel(WindowNumber window, const ScreenFrame& frame, Focus focus);
    // Where the pointer is; nothing without one on this display's screen.
    [[nodiscard]] std::optional<WindowPoint> pointer();
    // The part of the desktop that panels and docks leave to windows (the manager's work area of the current
    // desktop); nothing when the manager does not tell.
    [[nodiscard]] std::optional<ScreenFrame> workArea();
    void iconify(WindowNumber window);
    // Maps, raises and focuses it, as a pager would on a person's behalf.
    void raise(WindowNumber window);
    // Called after each refresh in which windows came or went.
    [[nodiscard]] HostObservation observeClientList(std::function<void()> observer);
    // Ends the threads that read the display and the logins, after which nothing more reaches the main queue:
    // for an owner whose queue ends while something else may still hold this. The destructor does the same.
    void stopFollowing();

    struct State;

private:
    explicit X11WindowServer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
