#include "MirelundWidgets/WidgetFraming.h"

#include "Platform/AppHost/BrowserLaunch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace mirelund::widget {
namespace {

// A window can vanish between an event and the requests it leads to; Xlib's default answer to that error ends
// the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The Motif hints: decorations only (flag 2), and none of them.
constexpr std::array<long, 5> kUndecorated{2, 0, 0, 0, 0};
constexpr std::array<const char*, 3> kStateNames{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                                 "_NET_WM_STATE_SKIP_PAGER"};
// One bit per entry of kStateNames.
using States = unsigned;
constexpr States kAllStates = (1u << kStateNames.size()) - 1;

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

} // namespace

struct WidgetFraming::State : std::enable_shared_from_this<State> {
    State(platform::SerialQueue& workQueue, platform::Logger logger, IsWidgetProcess isWidget)
        : queue(workQueue), log(std::move(logger)), isWidgetProcess(std::move(isWidget)) {}

    ~State() {
        // The queue must stop watching the descriptor before it closes.
        watch.cancel();
        if (display) XCloseDisplay(display);
    }

    [[nodiscard]] bool connect() {
        if (display) return true;
        if (unavailable) return false;
        display = XOpenDisplay(nullptr);
        if (!display) {
            unavailable = true;
            log.error("no display to follow; the widgets' windows keep the browser's frame");
            return false;
        }
        XSetErrorHandler(ignoreXError);
        root = DefaultRootWindow(display);
        // Every name in one request: each answer waited for is a wake-up of its own.
        std::array<const char*, 4 + kStateNames.size()> names{"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_STATE",
                                                              "_MOTIF_WM_HINTS"};
        std::ranges::copy(kStateNames, names.begin() + 4);
        std::array<Atom, names.size()> atoms{};
        XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False, atoms.data());
        clientList = atoms[0];
        windowPid = atoms[1];
        windowState = atoms[2];
        motifHints = atoms[3];
        std::ranges::copy(atoms.begin() + 4, atoms.end(), states.begin());
        XSelectInput(display, root, PropertyChangeMask);
        auto watching = queue.watchReadable(ConnectionNumber(display), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drain();
        });
        if (!watching) {
            log.error("the display's connection cannot be followed; the widgets' windows keep the browser's frame");
            XCloseDisplay(display);
            display = nullptr;
            unavailable = true;
            return false;
        }
        watch = std::move(*watching);
        return true;
    }

    // Requests may read events into Xlib's own queue, where the descriptor no longer shows them: each handled
    // event is followed by a look there, which also sends what the handling asked.
    void drain() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
        case PropertyNotify: {
            const auto& changed = event.xproperty;
            if (changed.window == root) {
                if (changed.atom == clientList) frameNewWindows();
                return;
            }
            const auto found = framed.find(changed.window);
            if (found == framed.end()) return;
            if (changed.atom == motifHints && !isUndecorated(changed.window)) {
                undecorate(changed.window);
            } else if (changed.atom == windowState) {
                const States now = statesOf(changed.window);
                if (const States lost = found->second & ~now) ask(changed.window, lost);
                found->second = now;
            }
            return;
        }
        case MapNotify:
            if (framed.contains(event.xmap.window)) frame(event.xmap.window);
            return;
        case DestroyNotify: framed.erase(event.xdestroywindow.window); return;
        default: return;
        }
    }

    void frameNewWindows() {
        const auto listed = cardinals(root, clientList, XA_WINDOW);
        const auto isListed = [&](Window window) { return std::ranges::find(listed, window) != listed.end(); };
        // A window the manager lets go and takes again is framed again.
        std::erase_if(framed, [&](const auto& entry) { return !isListed(entry.first); });
        std::erase_if(others, [&](Window window) { return !isListed(window); });
        for (const Window window : listed) {
            if (framed.contains(window) || others.contains(window)) continue;
            if (!hasOurClass(window)) {
                others.insert(window);
                continue;
            }
            const auto pid = cardinals(window, windowPid, XA_CARDINAL);
            if (pid.size() != 1 || !isWidgetProcess(static_cast<pid_t>(pid.front()))) continue;
            XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
            // What the window manager holds is learnt from its notices, not asked here: each answer waited for is a
            // wake-up.
            framed[window] = 0;
            frame(window);
        }
    }

    void frame(Window window) {
        undecorate(window);
        ask(window, kAllStates);
    }

    void undecorate(Window window) {
        XChangeProperty(display, window, motifHints, motifHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kUndecorated.data()), kUndecorated.size());
    }

    [[nodiscard]] bool isUndecorated(Window window) {
        const auto hints = cardinals(window, motifHints, motifHints);
        return hints.size() >= kUndecorated.size() &&
               std::equal(kUndecorated.begin(), kUndecorated.end(), hints.begin(),
                          [](long wanted, unsigned long held) { return static_cast<unsigned long>(wanted) == held; });
    }

    [[nodiscard]] States statesOf(Window window) {
        const auto held = cardinals(window, windowState, XA_ATOM);
        States found = 0;
        for (std::size_t index = 0; index < states.size(); ++index) {
            if (std::ranges::find(held, states[index]) != held.end()) found |= 1u << index;
        }
        return found;
    }

    // Asks the window manager to add each of `wanted` to the window's state, as a pager would.
    void ask(Window window, States wanted) {
        for (std::size_t index = 0; index < states.size(); ++index) {
            if ((wanted & (1u << index)) == 0) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = windowState;
            event.xclient.format = 32;
            event.xclient.data.l[0] = 1; // add
            event.xclient.data.l[1] = static_cast<long>(states[index]);
            event.xclient.data.l[3] = 2; // on a person's behalf
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
    }

    [[nodiscard]] bool hasOurClass(Window window) {
        XClassHint hint{};
        if (!XGetClassHint(display, window, &hint)) return false;
        const bool ours = hint.res_class && std::string_view(hint.res_class) == platform::kWindowClass;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return ours;
    }

    // The 32-bit items of a property, which Xlib hands over as longs.
    [[nodiscard]] std::vector<unsigned long> cardinals(Window window, Atom property, Atom type) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count,
                               &remaining, &data) != Success)
            return {};
        const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
        if (actualType != type || format != 32 || !data) return {};
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        return {items, items + count};
    }

    platform::SerialQueue& queue;
    platform::Logger log;
    IsWidgetProcess isWidgetProcess;
    Display* display = nullptr;
    bool unavailable = false;
    Window root = None;
    Atom clientList = None;
    Atom windowPid = None;
    Atom windowState = None;
    Atom motifHints = None;
    std::array<Atom, kStateNames.size()> states{};
    // Each framed window, with those of the states asked for that the window manager last said it holds.
    std::map<Window, States> framed;
    // Listed windows of another class, not looked at again while they stay listed.
    std::set<Window> others;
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
