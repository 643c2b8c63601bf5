#include "MirelundWidgets/WidgetFraming.h"

#include "Platform/AppHost/BrowserLaunch.h"
#include "Platform/X11/XcbDisplay.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

namespace mirelund::widget {
namespace {

// The Motif hints: decorations only (flag 2), and none of them.
constexpr std::array<std::uint32_t, 5> kUndecorated{2, 0, 0, 0, 0};
// One bit per state asked for: above, skip taskbar, skip pager.
using States = unsigned;
constexpr std::size_t kStateCount = 3;
constexpr States kAllStates = (1u << kStateCount) - 1;

} // namespace

struct WidgetFraming::State : std::enable_shared_from_this<State> {
    State(platform::SerialQueue& workQueue, platform::Logger logger, IsWidgetProcess isWidget)
        : queue(workQueue), log(std::move(logger)), isWidgetProcess(std::move(isWidget)) {}

    ~State() {
        // The queue must stop watching the descriptor before it closes.
        watch.cancel();
    }

    [[nodiscard]] bool connect() {
        if (display) return true;
        if (unavailable) return false;
        auto opened = platform::XcbDisplay::open();
        if (!opened) {
            unavailable = true;
            log.error("no display to follow (" + opened.error() + "); the widgets' windows keep the browser's frame");
            return false;
        }
        display = std::move(*opened);
        auto* connection = display->connection();
        const auto& ewmh = display->ewmh();
        motifHints = platform::internAtom(connection, "_MOTIF_WM_HINTS");
        states = {ewmh._NET_WM_STATE_ABOVE, ewmh._NET_WM_STATE_SKIP_TASKBAR, ewmh._NET_WM_STATE_SKIP_PAGER};
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, display->root(), XCB_CW_EVENT_MASK, &mask);
        auto watching = queue.watchReadable(xcb_get_file_descriptor(connection), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drain();
        });
        if (!watching) {
            log.error("the display's connection cannot be followed; the widgets' windows keep the browser's frame");
            display.reset();
            unavailable = true;
            return false;
        }
        watch = std::move(*watching);
        return true;
    }

    // Replies waited for may read events into xcb's own queue, where the descriptor no longer shows them: each
    // handled event is followed by a look there, and what the handling asked is sent at the end.
    void drain() {
        auto* connection = display->connection();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            handle(*event);
            std::free(event);
        }
        xcb_flush(connection);
        if (xcb_connection_has_error(connection)) {
            log.error("the display's connection is lost; the widgets' windows keep the frames they have");
            watch.cancel();
        }
    }

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (changed.window == display->root()) {
                if (changed.atom == display->ewmh()._NET_CLIENT_LIST) frameNewWindows();
                return;
            }
            const auto found = framed.find(changed.window);
            if (found == framed.end()) return;
            if (changed.atom == motifHints && !isUndecorated(changed.window)) {
                undecorate(changed.window);
            } else if (changed.atom == display->ewmh()._NET_WM_STATE) {
                const States now = statesOf(changed.window);
                if (const States lost = found->second & ~now) ask(changed.window, lost);
                found->second = now;
            }
            return;
        }
        case XCB_MAP_NOTIFY: {
            const auto window = reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
            if (framed.contains(window)) frame(window);
            return;
        }
        case XCB_DESTROY_NOTIFY:
            framed.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            return;
        default: return;
        }
    }

    void frameNewWindows() {
        auto* connection = display->connection();
        const auto property = platform::readProperty(connection, display->root(), display->ewmh()._NET_CLIENT_LIST,
                                                     static_cast<std::uint32_t>(platform::kMaxClients));
        const std::vector<xcb_window_t> listed(property.words().begin(), property.words().end());
        const auto isListed = [&](xcb_window_t window) { return std::ranges::find(listed, window) != listed.end(); };
        // A window the manager lets go and takes again is framed again.
        std::erase_if(framed, [&](const auto& entry) { return !isListed(entry.first); });
        std::erase_if(others, [&](xcb_window_t window) { return !isListed(window); });
        for (const xcb_window_t window : listed) {
            if (framed.contains(window) || others.contains(window)) continue;
            if (platform::windowClass(connection, window) != platform::kWindowClass) {
                others.insert(window);
                continue;
            }
            const auto maker = platform::windowMaker(*display, window, isWidgetProcess);
            if (!maker || !isWidgetProcess(*maker)) continue;
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
            // What the window manager holds is learnt from its notices, not asked here: each answer waited for is a
            // wake-up.
            framed[window] = 0;
            frame(window);
        }
    }

    void frame(xcb_window_t window) {
        undecorate(window);
        ask(window, kAllStates);
    }

    void undecorate(xcb_window_t window) {
        xcb_change_property(display->connection(), XCB_PROP_MODE_REPLACE, window, motifHints, motifHints, 32,
                            kUndecorated.size(), kUndecorated.data());
    }

    [[nodiscard]] bool isUndecorated(xcb_window_t window) const {
        const auto hints = platform::readProperty(display->connection(), window, motifHints);
        return hints.words().size() >= kUndecorated.size() &&
               std::ranges::equal(kUndecorated, hints.words().first(kUndecorated.size()));
    }

    [[nodiscard]] States statesOf(xcb_window_t window) const {
        const auto held = platform::readProperty(display->connection(), window, display->ewmh()._NET_WM_STATE);
        States found = 0;
        for (std::size_t index = 0; index < states.size(); ++index) {
            if (std::ranges::find(held.words(), states[index]) != held.words().end()) found |= 1u << index;
        }
        return found;
    }

    // Asks the window manager to add each of `wanted` to the window's state, as a pager would.
    void ask(xcb_window_t window, States wanted) {
        for (std::size_t index = 0; index < states.size(); ++index) {
            if ((wanted & (1u << index)) == 0) continue;
            xcb_ewmh_request_change_wm_state(&display->ewmh(), display->screenNumber(), window, XCB_EWMH_WM_STATE_ADD,
                                             states[index], XCB_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        }
    }

    platform::SerialQueue& queue;
    platform::Logger log;
    IsWidgetProcess isWidgetProcess;
    std::unique_ptr<platform::XcbDisplay> display;
    bool unavailable = false;
    xcb_atom_t motifHints = XCB_ATOM_NONE;
    std::array<xcb_atom_t, kStateCount> states{};
    // Each framed window, with those of the states asked for that the window manager last said it holds.
    std::map<xcb_window_t, States> framed;
    // Listed windows of another class, not looked at again while they stay listed.
    std::set<xcb_window_t> others;
    platform::Cancellable watch;
};

WidgetFraming::WidgetFraming(platform::SerialQueue& queue, platform::Logger log, IsWidgetProcess isWidgetProcess)
    : state_(std::make_shared<State>(queue, std::move(log), std::move(isWidgetProcess))) {}

WidgetFraming::~WidgetFraming() = default;

void WidgetFraming::follow() {
    if (!state_->connect()) return;
    state_->frameNewWindows();
    state_->drain();
}

} // namespace mirelund::widget
