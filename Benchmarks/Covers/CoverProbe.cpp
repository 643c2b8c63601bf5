// Times a blocked app's coming to the front until the cover over it is painted, on an X desktop where the
// application enforces a session that blocks that app. The clock starts when the root window's
// _NET_ACTIVE_WINDOW names the app's window (the event the application hears too; the request is sent straight
// from here, so no tool's start is counted) and stops when the screen's pixel at a point of the app's window
// shows the cover's colour.
//
//   CoverProbe sample <x> <y>                              prints the pixel's colour (hex)
//   CoverProbe measure <window> <x> <y> <colour> <rounds>  one line per round, then the median, in ms
//
// Between rounds the cover is dismissed with Return (xdotool, untimed) and the screen left to settle.

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Desktop {
    xcb_connection_t* connection = nullptr;
    mutable xcb_ewmh_connection_t ewmh{};
    int screenNumber = 0;
    xcb_window_t root = XCB_NONE;

    bool open() {
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr)) return false;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        return true;
    }

    [[nodiscard]] std::uint32_t pixel(int x, int y) const {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                                              static_cast<std::int16_t>(y), 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < 4) return 0xFFFFFFFF;
        const auto* data = xcb_get_image_data(image.get());
        return static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16);
    }

    [[nodiscard]] xcb_window_t active() const {
        xcb_window_t window = XCB_NONE;
        (void)xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screenNumber), &window,
                                               nullptr);
        return window;
    }

    // The moment the root's active window names `window`, as its property event arrives; nothing within 5 s.
    [[nodiscard]] std::optional<Clock::time_point> awaitActive(xcb_window_t window) const {
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(connection),
                                                                             &std::free);
            if (!event) {
                if (xcb_connection_has_error(connection)) return std::nullopt;
                std::this_thread::sleep_for(100us);
                continue;
            }
            const auto at = Clock::now();
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == root && notify->atom == ewmh._NET_ACTIVE_WINDOW && active() == window) return at;
        }
        return std::nullopt;
    }

    [[nodiscard]] bool awaitPixel(int x, int y, bool wanted, std::uint32_t colour, Clock::duration bound) const {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            if ((pixel(x, y) == colour) == wanted) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    Desktop desktop;
    if (!desktop.open()) return std::fprintf(stderr, "no X display with an EWMH manager\n"), 1;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sample" && argc == 4) {
        std::printf("%06x\n", desktop.pixel(std::atoi(argv[2]), std::atoi(argv[3])));
        return 0;
    }
    if (mode != "measure" || argc != 7) {
        std::fprintf(stderr, "usage: %s sample <x> <y> | measure <window> <x> <y> <colour> <rounds>\n", argv[0]);
        return 64;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    const int x = std::atoi(argv[3]);
    const int y = std::atoi(argv[4]);
    const auto cover = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 16));
    const int rounds = std::atoi(argv[6]);
    std::vector<double> figures;
    for (int round = 0; round < rounds; ++round) {
        if (desktop.pixel(x, y) == cover) {
            if (std::system("xdotool key Return") != 0) return 1;
            if (!desktop.awaitPixel(x, y, false, cover, 5s)) return std::fprintf(stderr, "the cover stayed\n"), 1;
        }
        std::this_thread::sleep_for(1500ms); // the screen and the application at rest
        while (xcb_generic_event_t* stale = xcb_poll_for_event(desktop.connection)) std::free(stale);
        xcb_ewmh_request_change_active_window(&desktop.ewmh, desktop.screenNumber, window,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
        xcb_flush(desktop.connection);
        const auto activated = desktop.awaitActive(window);
        if (!activated) return std::fprintf(stderr, "the window did not come to the front\n"), 1;
        if (!desktop.awaitPixel(x, y, true, cover, 5s)) {
            std::fprintf(stderr, "no cover was painted: the screen shows %06x there, window %#x in front\n",
                         desktop.pixel(x, y), desktop.active());
            return 1;
        }
        const auto figure = std::chrono::duration<double, std::milli>(Clock::now() - *activated).count();
        std::printf("round %d: %.1f ms\n", round + 1, figure);
        std::fflush(stdout);
        figures.push_back(figure);
    }
    std::sort(figures.begin(), figures.end());
    std::printf("front-app change to cover painted: median %.1f ms, min %.1f ms, max %.1f ms over %d rounds\n",
                figures[figures.size() / 2], figures.front(), figures.back(), rounds);
    return 0;
}
