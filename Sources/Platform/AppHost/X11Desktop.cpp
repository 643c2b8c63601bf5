#include "Platform/AppHost/X11Desktop.h"

#include "Platform/X11/XcbDisplay.h"

namespace mirelund::platform {
namespace {

// The window of our class that `process` made, among those the window manager lists.
[[nodiscard]] std::optional<xcb_window_t> windowOf(const XcbDisplay& display, pid_t process) {
    auto* connection = display.connection();
    const auto listed = readProperty(connection, display.root(), display.ewmh()._NET_CLIENT_LIST,
                                     static_cast<std::uint32_t>(kMaxClients));
    const auto isProcess = [process](pid_t pid) { return pid == process; };
    for (const auto window : listed.words()) {
        if (windowMaker(display, window, isProcess) == process && windowClass(connection, window) == kWindowClass)
            return window;
    }
    return std::nullopt;
}

} // namespace

std::optional<WindowPoint> windowPosition(pid_t process) {
    const auto display = XcbDisplay::open();
    if (!display) return std::nullopt;
    const auto window = windowOf(**display, process);
    if (!window) return std::nullopt;
    auto* connection = (*display)->connection();
    const auto reply = own(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, *window, (*display)->root(), 0, 0), nullptr));
    if (!reply) return std::nullopt;
    return WindowPoint{reply->dst_x, reply->dst_y};
}

BringForwardOutcome bringWindowForward(pid_t process) {
    const auto display = XcbDisplay::open();
    if (!display) return BringForwardOutcome::noDisplay;
    const auto window = windowOf(**display, process);
    if (!window) return BringForwardOutcome::noWindow;
    // The request comes from a taskbar, on a person's behalf.
    auto& ewmh = (*display)->ewmh();
    xcb_ewmh_request_change_active_window(&ewmh, (*display)->screenNumber(), *window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_NONE);
    // A round trip, so the request has reached the server before the connection closes.
    auto* connection = (*display)->connection();
    (void)own(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return BringForwardOutcome::askedWindowManager;
}

} // namespace mirelund::platform
