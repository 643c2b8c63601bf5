/*
 * Opens the connection and reads windows through blocking round trips: each request is followed at
 * once by the wait for its reply, and a missing reply becomes an empty result. Opening also
 * settles whether the server can name a window's process, and the search for a window's maker
 * depends on that answer before it falls back on the window's own property. Replies are owned by
 * smart pointers, and the views handed out point into them.
 */
#include "Platform/X11/XcbDisplay.h"

#include <fmt/format.h>
#include <xcb/res.h>

#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::platform {

XcbDisplay::XcbDisplay(xcb_connection_t* connection, int screenNumber)
    : connection_(connection), screenNumber_(screenNumber) {}

// The atoms are wiped only if open() obtained them; a display dropped after an earlier failure
// just disconnects.
XcbDisplay::~XcbDisplay() {
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
}

std::expected<std::unique_ptr<XcbDisplay>, std::string> XcbDisplay::open() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // Wrapped before the error check because xcb_connect returns a connection object even on
    // failure, and that object must be disconnected too.
    std::unique_ptr<XcbDisplay> display(new XcbDisplay(connection, screenNumber));
    if (xcb_connection_has_error(connection)) return std::unexpected("no X display to connect to");
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screen 1 of two takes one step. A number beyond the list runs `rem` down to 0, which is
    // refused below.
    for (int index = 0; index < screenNumber && screens.rem; ++index) xcb_screen_next(&screens);
    if (!screens.rem) return std::unexpected("the display has no such screen");
    display->root_ = screens.data->root;
    if (!xcb_ewmh_init_atoms_replies(&display->ewmh_, xcb_ewmh_init_atoms(connection, &display->ewmh_), nullptr))
        return std::unexpected("the display's EWMH atoms cannot be had");
    display->ewmhReady_ = true;
    // This record belongs to the connection and is not freed, unlike the replies passed to own().
    const auto* res = xcb_get_extension_data(connection, &xcb_res_id);
    if (res && res->present) {
        auto version = own(xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
        // 1.2 passes by its minor number, 2.0 by its major one, and 1.0 fails. Without a reply the
        // flag stays false.
        display->tellsProcesses_ = version && (version->server_major > 1 || version->server_minor >= 2);
    }
    return display;
}

// The 0 asks the server to create an atom it does not know yet, so XCB_ATOM_NONE means the request
// failed, not that the name is new. The length travels in 16 bits, so a name must stay below 65536
// bytes.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The length comes in bytes, so 12 bytes make 3 words. The span points into the reply and is valid
// only as long as this Property holds it.
std::span<const std::uint32_t> Property::words() const {
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4};
}

// The view borrows from the reply as well, and may contain NUL bytes.
std::string_view Property::bytes() const {
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return {data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// The bound counts units of four bytes whatever the format: 64 words admit 256 bytes of text. A
// longer value is cut there without an error.
Property readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom, std::uint32_t words) {
    return {own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr))};
}

std::optional<pid_t> serverReportedPid(const XcbDisplay& display, xcb_window_t window) {
    if (!display.tellsProcesses()) return std::nullopt;
    auto* connection = display.connection();
    const xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto reply =
        own(xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &query), nullptr));
    if (!reply) return std::nullopt;
    std::optional<pid_t> reported;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem; xcb_res_client_id_value_next(&ids)) {
        const auto& [asked, length] = *ids.data;
        // The length is in bytes, and a process identifier takes 4; a shorter value is passed over
        // rather than read beyond its end.
        if ((asked.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length >= 4)
            reported = static_cast<pid_t>(*xcb_res_client_id_value_value(ids.data));
    }
    return reported;
}

namespace {

[[nodiscard]] std::optional<uid_t> processOwner(pid_t pid) {
    struct stat status {};
    // The number may come from a window, where 4294967295 turns into -1, so values that are not
    // positive are refused before a path is built.
    if (pid <= 0 || ::stat(fmt::format("/proc/{}", pid).c_str(), &status) != 0) return std::nullopt;
    return status.st_uid;
}

} // namespace

std::optional<pid_t> windowMaker(const XcbDisplay& display, xcb_window_t window,
                                 const std::function<bool(pid_t)>& isOurs) {
    // The server's answer is final, even when it names one of our processes; `isOurs` is consulted
    // only for the window's own claim.
    if (const auto reported = serverReportedPid(display, window)) return reported;
    const auto words = readProperty(display.connection(), window, display.ewmh()._NET_WM_PID, 1);
    if (words.words().size() != 1) return std::nullopt;
    const auto claimed = static_cast<pid_t>(words.words()[0]);
    // An owner that cannot be read compares unequal to the user's identifier, so a claim naming a
    // process that is gone is refused too.
    if (isOurs(claimed) || processOwner(claimed) != ::getuid()) return std::nullopt;
    return claimed;
}

std::string windowClass(xcb_connection_t* connection, xcb_window_t window) {
    const auto wmClass = readProperty(connection, window, XCB_ATOM_WM_CLASS);
    // `wmClass` must stay alive while `bytes` is used; the result is copied into a string before
    // it goes.
    const auto bytes = wmClass.bytes();
    const auto split = bytes.find('\0');
    if (split == std::string_view::npos) return {};
    const auto rest = bytes.substr(split + 1);
    // "xterm\0XTerm\0" splits at 5 and gives "XTerm". If the last NUL is missing, the whole
    // remainder is taken.
    return std::string(rest.substr(0, rest.find('\0')));
}

} // namespace mirelund::platform
