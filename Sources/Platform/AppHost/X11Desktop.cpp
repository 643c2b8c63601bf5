#include "Platform/AppHost/X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string_view>
#include <vector>

namespace mirelund::platform {
namespace {

// A window can vanish between listing and asking; Xlib's default answer to that error ends the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// One connection with errors ignored for its lifetime; the previous handler comes back at the end.
class Connection {
public:
    Connection() : display_(XOpenDisplay(nullptr)), previous_(XSetErrorHandler(ignoreXError)) {}
    ~Connection() {
        if (display_) XCloseDisplay(display_);
        XSetErrorHandler(previous_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] Display* get() const { return display_; }

private:
    Display* display_;
    XErrorHandler previous_;
};

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

// The 32-bit items of a property, which Xlib hands over as longs.
[[nodiscard]] std::vector<unsigned long> cardinals(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &remaining,
                           &data) != Success)
        return {};
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (actualType != type || format != 32 || !data) return {};
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    return {items, items + count};
}

[[nodiscard]] bool hasOurClass(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    const bool ours = hint.res_class && std::string_view(hint.res_class) == kWindowClass;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return ours;
}

// The window of our class that `process` made, among those the window manager lists.
[[nodiscard]] std::optional<Window> windowOf(Display* display, pid_t process) {
    for (const auto window : cardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto pid = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (pid.size() == 1 && pid.front() == static_cast<unsigned long>(process) && hasOurClass(display, window))
            return window;
    }
    return std::nullopt;
}

} // namespace

std::optional<WindowPoint> windowPosition(pid_t process) {
    const Connection connection;
    Display* display = connection.get();
    if (!display) return std::nullopt;
    const auto window = windowOf(display, process);
    if (!window) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
    return WindowPoint{x, y};
}

BringForwardOutcome bringWindowForward(pid_t process) {
    const Connection connection;
    Display* display = connection.get();
    if (!display) return BringForwardOutcome::noDisplay;
    const Window root = DefaultRootWindow(display);
    if (const auto window = windowOf(display, process)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = *window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // the request comes from a taskbar, on a person's behalf
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display, False);
        return BringForwardOutcome::askedWindowManager;
    }
    return BringForwardOutcome::noWindow;
}

std::optional<WindowPoint> pointerLocation() {
    const Connection connection;
    Display* display = connection.get();
    if (!display) return std::nullopt;
    Window rootReturn = None, child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &rootX, &rootY, &windowX, &windowY,
                       &buttons))
        return std::nullopt;
    return WindowPoint{rootX, rootY};
}

} // namespace mirelund::platform
