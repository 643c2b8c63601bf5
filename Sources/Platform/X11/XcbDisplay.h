#pragma once

// One xcb connection to the display $DISPLAY names, and the reading of other clients' windows that every part of
// ours on X11 shares. Other clients are other programs of the desktop: a property is read up to a bound, and who
// made a window is what the X server says, not what the window says, wherever the server can tell. Nothing here
// goes through Xlib, whose default answer to an error about a window that has just gone ends the process; xcb
// hands such an error back in place of the reply.
//
// A display is used by one thread at a time, or by a reader thread beside one that makes requests, which xcb
// serialises.

#include <sys/types.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirelund::platform {

// Bounds on what another client gives: the windows read from a list, and the words read of any other property.
inline constexpr std::size_t kMaxClients = 4096;
inline constexpr std::uint32_t kMaxPropertyWords = 64;

template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
[[nodiscard]] XcbReply<Reply> own(Reply* reply) {
    return XcbReply<Reply>(reply, &std::free);
}

class XcbDisplay {
public:
    // Connects to the default screen and learns the EWMH atoms and whether the server tells a client's process.
    // Fails, with the reason, without a display. Whether a window manager runs is left to the caller.
    [[nodiscard]] static std::expected<std::unique_ptr<XcbDisplay>, std::string> open();
    ~XcbDisplay();
    XcbDisplay(const XcbDisplay&) = delete;
    XcbDisplay& operator=(const XcbDisplay&) = delete;

    [[nodiscard]] xcb_connection_t* connection() const { return connection_; }
    [[nodiscard]] int screenNumber() const { return screenNumber_; }
    [[nodiscard]] xcb_window_t root() const { return root_; }
    [[nodiscard]] xcb_ewmh_connection_t& ewmh() const { return ewmh_; }
    // The X Resource extension's client IDs (1.2), through which the server names a window's process.
    [[nodiscard]] bool tellsProcesses() const { return tellsProcesses_; }

private:
    XcbDisplay(xcb_connection_t* connection, int screenNumber);

    xcb_connection_t* connection_;
    int screenNumber_;
    xcb_window_t root_ = XCB_NONE;
    mutable xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    bool tellsProcesses_ = false;
};

[[nodiscard]] xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);

// Up to `words` words of a property, whatever its type; empty when it is absent or unreadable.
struct Property {
    XcbReply<xcb_get_property_reply_t> reply{nullptr, &std::free};

    [[nodiscard]] std::span<const std::uint32_t> words() const;
    [[nodiscard]] std::string_view bytes() const;
};

[[nodiscard]] Property readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom,
                                    std::uint32_t words = kMaxPropertyWords);

// The process the X server knows the window's client by, which its owner cannot make up; nothing where the
// server cannot tell.
[[nodiscard]] std::optional<pid_t> serverReportedPid(const XcbDisplay& display, xcb_window_t window);

// Who made `window`: the process the server reports. Only where the server cannot tell is the window's own
// _NET_WM_PID taken, and then only when it names a process of this user that `isOurs` does not claim: a window
// never passes for one of ours by what it says.
[[nodiscard]] std::optional<pid_t> windowMaker(const XcbDisplay& display, xcb_window_t window,
                                               const std::function<bool(pid_t)>& isOurs);

// The class a window gives in WM_CLASS ("instance\0Class\0"), which names its application; empty without one.
[[nodiscard]] std::string windowClass(xcb_connection_t* connection, xcb_window_t window);

} // namespace mirelund::platform
